#pragma once
// A minimal client of the adb server's host protocol for the fake's own tests: the exact bytes go on the
// wire, so the tests can check the fake's answers byte for byte.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>

#include "SocketIo.h"

namespace fakeadb::wire {

inline constexpr std::chrono::milliseconds kWait{10000};

inline std::string Le32(uint32_t v) {
    std::string out;
    for (int i = 0; i < 4; ++i) out += static_cast<char>((v >> (8 * i)) & 0xff);
    return out;
}

inline uint32_t GetLe32(std::string_view bytes, std::size_t at = 0) {
    const auto* u = reinterpret_cast<const unsigned char*>(bytes.data() + at);
    return uint32_t(u[0]) | uint32_t(u[1]) << 8 | uint32_t(u[2]) << 16 | uint32_t(u[3]) << 24;
}

class Connection {
public:
    explicit Connection(uint16_t port) : fd_(ConnectLoopback(port, kWait)), reader_(fd_.Get(), kWait) {
        if (!fd_) throw std::runtime_error("cannot connect to the fake adb server");
    }
    // Sends one request with its 4-hex-digit length.
    void Request(std::string_view text) {
        char length[8];
        std::snprintf(length, sizeof length, "%04zx", text.size());
        Raw(std::string(length) + std::string(text));
    }
    void Raw(std::string_view bytes) { SendAll(fd_.Get(), bytes.data(), bytes.size(), kWait); }
    std::string Read(std::size_t n) { return reader_.ReadString(n); }
    // Everything up to the end of the stream (at most limit bytes).
    std::string ReadToEnd(std::size_t limit = 64 * 1024 * 1024) {
        std::string out;
        char byte;
        while (out.size() < limit && reader_.ReadExactlyOrEnd(&byte, 1)) out += byte;
        return out;
    }
    // The server's status and, after FAIL, its message: "OKAY" or "FAIL:message".
    std::string Status() {
        std::string status = Read(4);
        if (status != "FAIL") return status;
        std::size_t length = std::stoul(Read(4), nullptr, 16);
        return "FAIL:" + Read(length);
    }
    // Selects a device for the next request ("host:transport:S" and the like); true on OKAY.
    bool Transport(const std::string& request) {
        Request(request);
        return Status() == "OKAY";
    }
    int Fd() const { return fd_.Get(); }

private:
    UniqueFd fd_;
    SocketReader reader_;
};

// One host request and its complete answer, exactly as sent.
inline std::string Query(uint16_t port, std::string_view request) {
    Connection c(port);
    c.Request(request);
    return c.ReadToEnd();
}

// Runs a v1 shell command on a device; returns its output, or "FAIL:..." when the device is not reachable.
inline std::string Shell(uint16_t port, const std::string& serial, std::string_view command) {
    Connection c(port);
    c.Request("host:transport:" + serial);
    std::string status = c.Status();
    if (status != "OKAY") return status;
    c.Request("shell:" + std::string(command));
    status = c.Status();
    if (status != "OKAY") return status;
    return c.ReadToEnd();
}

// A sync connection to a device, after "sync:" was accepted.
class Sync {
public:
    Sync(uint16_t port, const std::string& serial) : c_(port) {
        if (!c_.Transport("host:transport:" + serial)) throw std::runtime_error("no transport to " + serial);
        c_.Request("sync:");
        if (c_.Status() != "OKAY") throw std::runtime_error("sync refused");
    }
    void Message(const char* id, uint32_t value, std::string_view payload = {}) {
        c_.Raw(std::string(id, 4) + Le32(value) + std::string(payload));
    }
    void Request(const char* id, std::string_view path) { Message(id, static_cast<uint32_t>(path.size()), path); }
    // Sends a whole file as SEND, DATA chunks and DONE; returns "OKAY" or "FAIL:message".
    std::string Send(const std::string& path, uint32_t mode, std::string_view data, uint32_t mtime = 1234567890) {
        Request("SEND", path + "," + std::to_string(mode));
        for (std::size_t at = 0; at < data.size() || at == 0; at += 65536) {
            std::string_view chunk = data.substr(at, 65536);
            Message("DATA", static_cast<uint32_t>(chunk.size()), chunk);
            if (data.empty()) break;
        }
        Message("DONE", mtime);
        return Reply();
    }
    // Reads a RECV answer: the file's bytes, or "FAIL:message".
    std::string Recv(const std::string& path) {
        Request("RECV", path);
        std::string data;
        for (;;) {
            std::string head = c_.Read(8);
            uint32_t length = GetLe32(head, 4);
            if (head.starts_with("DONE")) return data;
            if (head.starts_with("FAIL")) return "FAIL:" + c_.Read(length);
            if (!head.starts_with("DATA")) return "BAD:" + head.substr(0, 4);
            data += c_.Read(length);
        }
    }
    struct Stat {
        uint32_t mode, size, mtime;
    };
    Stat StatOf(const std::string& path) {
        Request("STAT", path);
        std::string reply = c_.Read(16);
        EXPECT_EQ(reply.substr(0, 4), "STAT");
        return Stat{GetLe32(reply, 4), GetLe32(reply, 8), GetLe32(reply, 12)};
    }
    // "OKAY" (with its zero length) or "FAIL:message".
    std::string Reply() {
        std::string head = c_.Read(8);
        if (head.starts_with("FAIL")) return "FAIL:" + c_.Read(GetLe32(head, 4));
        return head.substr(0, 4);
    }
    Connection& Wire() { return c_; }

private:
    Connection c_;
};

}  // namespace fakeadb::wire
