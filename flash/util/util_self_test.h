// The library's self test: touches each shared service once.
#pragma once

bool run_self_test();
