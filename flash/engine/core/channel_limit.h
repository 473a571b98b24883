// The highest channel number a host may use; every layer keeps one record
// per channel from 1 to this (index 0 unused or the pending set).
#pragma once

constexpr int kMaxChannel = 32;
