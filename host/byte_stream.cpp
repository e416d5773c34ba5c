/*
 * Moves bytes over a C FILE or an in-memory vector. Two helpers hide the platform's 64-bit seek
 * and tell calls, and the stdio classes build on them. The memory classes keep their own position,
 * which reads and writes advance and seeks set. A failed stdio read or write leaves its reason in
 * failure_.
 */
#include "byte_stream.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace {

// 64-bit positions in a 32-bit process too.
#if defined(_WIN32)
int seekTo(std::FILE* file, uint64_t offset, int whence)
{
    return _fseeki64(file, static_cast<int64_t>(offset), whence);
}
int64_t tellOf(std::FILE* file) { return _ftelli64(file); }
#else
int seekTo(std::FILE* file, uint64_t offset, int whence)
{
    return fseeko(file, static_cast<off_t>(offset), whence);
}
int64_t tellOf(std::FILE* file) { return ftello(file); }
#endif

}  // namespace

size_t StdioSource::read(void* buffer, size_t n)
{
    const size_t got = std::fread(buffer, 1, n, file_);
    // A short count may just be the end of the stream; ferror tells a real failure from it.
    if (got < n && std::ferror(file_)) failure_ = std::strerror(errno);
    return got;
}

bool StdioSource::size(uint64_t& bytes)
{
    const int64_t here = tellOf(file_);
    if (here < 0 || seekTo(file_, 0, SEEK_END) != 0) return false;
    const int64_t end = tellOf(file_);
    // Back to the saved position even if tellOf failed, so that the next read carries on where it
    // was.
    if (seekTo(file_, static_cast<uint64_t>(here), SEEK_SET) != 0 || end < 0) return false;
    bytes = static_cast<uint64_t>(end);
    return true;
}

bool StdioSource::seek(uint64_t offset) { return seekTo(file_, offset, SEEK_SET) == 0; }

StdioSink::StdioSink(std::FILE* file)
    : file_(file), seekable_(tellOf(file) >= 0 && seekTo(file, 0, SEEK_CUR) == 0)
{
}

bool StdioSink::write(const void* data, size_t n)
{
    if (std::fwrite(data, 1, n, file_) == n) return true;
    failure_ = std::strerror(errno);
    return false;
}

bool StdioSink::seek(uint64_t offset)
{
    if (seekable_ && seekTo(file_, offset, SEEK_SET) == 0) return true;
    failure_ = std::strerror(errno);
    return false;
}

size_t MemorySource::read(void* buffer, size_t n)
{
    const size_t count = std::min(n, bytes_.size() - std::min(at_, bytes_.size()));
    if (count) std::memcpy(buffer, bytes_.data() + at_, count);
    at_ += count;
    return count;
}

bool MemorySource::size(uint64_t& bytes)
{
    bytes = bytes_.size();
    return seekable_;
}

bool MemorySource::seek(uint64_t offset)
{
    if (!seekable_) return false;
    // Past the end is clamped, not refused: with 100 bytes, seek(150) lands on 100 and the next
    // read returns 0.
    at_ = static_cast<size_t>(std::min<uint64_t>(offset, bytes_.size()));
    return true;
}

bool MemorySink::write(const void* data, size_t n)
{
    // Grows only when the write passes the end, so patching 8 bytes at 40 of 100 keeps the size at
    // 100.
    if (bytes_.size() < at_ + n) bytes_.resize(at_ + n);
    if (n) std::memcpy(bytes_.data() + at_, data, n);
    at_ += n;
    return true;
}

bool MemorySink::seek(uint64_t offset)
{
    if (!seekable_ || offset > bytes_.size()) return false;
    at_ = static_cast<size_t>(offset);
    return true;
}
