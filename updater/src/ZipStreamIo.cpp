/*
 * Backs minizip's file callbacks with a C++ file buffer. A successful open allocates one stream
 * object, which minizip hands back to every later callback until close frees it. Read, write and
 * tell failures set a flag in that object, which the error callback reports; a failed seek shows
 * only in its return value.
 */
#include "ZipStreamIo.h"

#include <exception>
#include <filesystem>
#include <fstream>

namespace {

struct Stream {
  std::filebuf buffer;
  // Once set it stays set until the stream is closed.
  bool failed = false;
};

voidpf ZCALLBACK Open(voidpf, const void* name, int mode) {
  // Packages are only read.
  if ((mode & ZLIB_FILEFUNC_MODE_READWRITEFILTER) != ZLIB_FILEFUNC_MODE_READ || name == nullptr) return nullptr;
  auto* stream = new Stream;
  // The name is really a pointer to a path object; a plain character string passed here would be
  // misread.
  if (stream->buffer.open(*static_cast<const std::filesystem::path*>(name), std::ios::in | std::ios::binary) ==
      nullptr) {
    delete stream;
    return nullptr;
  }
  return stream;
}

// Exceptions end here, because the caller is C code that cannot handle them. A return of 0 alone
// means end of file; with the flag set it means failure.
uLong ZCALLBACK Read(voidpf, voidpf opaque, void* data, uLong size) {
  auto* stream = static_cast<Stream*>(opaque);
  try {
    const std::streamsize got = stream->buffer.sgetn(static_cast<char*>(data), static_cast<std::streamsize>(size));
    if (got >= 0) return static_cast<uLong>(got);
  } catch (const std::exception&) {
    // The file buffer throws on a read error (a folder, a failing disk).
  }
  stream->failed = true;
  return 0;
}

uLong ZCALLBACK Write(voidpf, voidpf opaque, const void*, uLong) {
  static_cast<Stream*>(opaque)->failed = true;
  return 0;
}

ZPOS64_T ZCALLBACK Tell(voidpf, voidpf opaque) {
  auto* stream = static_cast<Stream*>(opaque);
  // Moving by 0 from the current position changes nothing and returns the position.
  const std::streampos at = stream->buffer.pubseekoff(0, std::ios::cur, std::ios::in);
  if (at == std::streampos(-1)) {
    stream->failed = true;
    return static_cast<ZPOS64_T>(-1);
  }
  return static_cast<ZPOS64_T>(static_cast<std::streamoff>(at));
}

long ZCALLBACK Seek(voidpf, voidpf opaque, ZPOS64_T offset, int origin) {
  auto* stream = static_cast<Stream*>(opaque);
  std::ios::seekdir from = std::ios::beg;
  if (origin == ZLIB_FILEFUNC_SEEK_CUR) {
    from = std::ios::cur;
  } else if (origin == ZLIB_FILEFUNC_SEEK_END) {
    from = std::ios::end;
  } else if (origin != ZLIB_FILEFUNC_SEEK_SET) {
    return -1;
  }
  // The signed cast turns a wrapped unsigned offset back into a negative step for seeks from the
  // current position or the end.
  const std::streampos at = stream->buffer.pubseekoff(static_cast<std::streamoff>(offset), from, std::ios::in);
  return at == std::streampos(-1) ? -1 : 0;
}

int ZCALLBACK Close(voidpf, voidpf opaque) {
  auto* stream = static_cast<Stream*>(opaque);
  // The close result must be taken before the stream is deleted.
  const bool closed = stream->buffer.close() != nullptr;
  delete stream;
  return closed ? 0 : -1;
}

int ZCALLBACK Error(voidpf, voidpf opaque) { return static_cast<Stream*>(opaque)->failed ? 1 : 0; }

}  // namespace

zlib_filefunc64_def ZipPathStreamFunctions() {
  zlib_filefunc64_def functions{};
  functions.zopen64_file = Open;
  functions.zread_file = Read;
  functions.zwrite_file = Write;
  functions.ztell64_file = Tell;
  functions.zseek64_file = Seek;
  functions.zclose_file = Close;
  functions.zerror_file = Error;
  // No callback uses its first argument, so there is no shared context to pass.
  functions.opaque = nullptr;
  return functions;
}
