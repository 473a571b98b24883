# Build-wide switches: warnings, sanitizers, the target bitness and platform.
option(K270_WERROR "Treat warnings as errors" OFF)
option(K270_SANITIZE "Build with AddressSanitizer and UndefinedBehaviorSanitizer" OFF)
option(K270_TSAN "Build with ThreadSanitizer" OFF)

if(WIN32)
  set(K270_PLATFORM win32)
else()
  set(K270_PLATFORM posix)
endif()

if(CMAKE_SIZEOF_VOID_P EQUAL 8)
  set(K270_BITS 64)
else()
  set(K270_BITS 32)
endif()

# Every project target links this for its compile options.
add_library(k270_options INTERFACE)
target_compile_options(k270_options INTERFACE -Wall -Wextra)
if(K270_WERROR)
  target_compile_options(k270_options INTERFACE -Werror)
endif()
if(K270_SANITIZE)
  target_compile_options(k270_options INTERFACE -fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=all)
  target_link_options(k270_options INTERFACE -fsanitize=address,undefined)
endif()
if(K270_TSAN)
  target_compile_options(k270_options INTERFACE -fsanitize=thread -fno-omit-frame-pointer)
  target_link_options(k270_options INTERFACE -fsanitize=thread)
endif()
if(K270_FUZZ)
  # Coverage feedback from the libraries under test, not only the fuzz targets.
  target_compile_options(k270_options INTERFACE -fsanitize=fuzzer-no-link)
  target_link_options(k270_options INTERFACE -fsanitize=fuzzer-no-link)
endif()
if(WIN32)
  target_compile_definitions(k270_options INTERFACE WIN32_LEAN_AND_MEAN NOMINMAX _WIN32_WINNT=0x0601)
  # Deliverables run without the mingw runtime DLLs.
  target_link_options(k270_options INTERFACE -static -static-libgcc -static-libstdc++)
endif()

# k270_builds_deliverable(<32|64> <out_var>): true in the Windows build of the
# deliverable's own bitness. The native build makes no deliverables; it tests
# their logic through the subsystem libraries.
function(k270_builds_deliverable bits out_var)
  if(WIN32 AND K270_BITS EQUAL bits)
    set(${out_var} TRUE PARENT_SCOPE)
  else()
    set(${out_var} FALSE PARENT_SCOPE)
  endif()
endfunction()
