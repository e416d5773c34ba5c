// Byte streams under the WAV reader and writer: files, pipes and memory behind one small
// interface, so the same streaming code serves the Windows host (its own wide-named Win32
// files), the native renderer (stdio) and the tests (memory). Offsets are 64-bit whatever
// the process. One user at a time; any thread.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

class ByteSource {
public:
    virtual ~ByteSource() = default;
    // Up to n bytes; fewer only at the end of the stream or on a failure, whose reason
    // failure() then holds.
    virtual size_t read(void* buffer, size_t n) = 0;
    // A file knows its size and seeks; a pipe or a console does neither (false).
    virtual bool size(uint64_t& bytes) = 0;
    virtual bool seek(uint64_t offset) = 0;
    const std::string& failure() const { return failure_; }

protected:
    std::string failure_;
};

class ByteSink {
public:
    virtual ~ByteSink() = default;
    // All n bytes, or false with the reason in failure().
    virtual bool write(const void* data, size_t n) = 0;
    // A file seeks back to patch its header; a pipe cannot.
    virtual bool seekable() const = 0;
    virtual bool seek(uint64_t offset) = 0;
    const std::string& failure() const { return failure_; }

protected:
    std::string failure_;
};

// Over a C stream opened in binary mode; the caller keeps and closes the FILE.
class StdioSource : public ByteSource {
public:
    explicit StdioSource(std::FILE* file) : file_(file) {}
    size_t read(void* buffer, size_t n) override;
    bool size(uint64_t& bytes) override;
    bool seek(uint64_t offset) override;

private:
    std::FILE* file_;
};

class StdioSink : public ByteSink {
public:
    explicit StdioSink(std::FILE* file);
    bool write(const void* data, size_t n) override;
    bool seekable() const override { return seekable_; }
    bool seek(uint64_t offset) override;

private:
    std::FILE* file_;
    bool seekable_;
};

// Bytes held by the caller. As a pipe (seekable false) it refuses size and seek, which is
// how the tests reach the reader's stream path.
class MemorySource : public ByteSource {
public:
    MemorySource(const std::vector<uint8_t>& bytes, bool seekable = true)
        : bytes_(bytes), seekable_(seekable)
    {
    }
    size_t read(void* buffer, size_t n) override;
    bool size(uint64_t& bytes) override;
    bool seek(uint64_t offset) override;

private:
    const std::vector<uint8_t>& bytes_;
    bool seekable_;
    size_t at_ = 0;
};

class MemorySink : public ByteSink {
public:
    explicit MemorySink(bool seekable = true) : seekable_(seekable) {}
    bool write(const void* data, size_t n) override;
    bool seekable() const override { return seekable_; }
    bool seek(uint64_t offset) override;
    const std::vector<uint8_t>& bytes() const { return bytes_; }

private:
    std::vector<uint8_t> bytes_;
    bool seekable_;
    size_t at_ = 0;
};
