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

inline std::string Le32(uint32_t V) {
    std::string out;
    for (int i = 0; i < 4; ++i) out += static_cast<char>((V >> (8 * i)) & 0xff);
    return out;
}

inline uint32_t GetLe32(std::string_view Bytes, std::size_t At = 0) {
    const auto* u = reinterpret_cast<const unsigned char*>(Bytes.data() + At);
    return uint32_t(u[0]) | uint32_t(u[1]) << 8 | uint32_t(u[2]) << 16 | uint32_t(u[3]) << 24;
}

class Connection {
public:
    explicit Connection(uint16_t Port) : m_Fd(ConnectLoopback(Port, kWait)), m_Reader(m_Fd.Get(), kWait) {
        if (!m_Fd) throw std::runtime_error("cannot connect to the fake adb server");
    }
    // Sends one request with its 4-hex-digit length.
    void Request(std::string_view Text) {
        char length[8];
        std::snprintf(length, sizeof length, "%04zx", Text.size());
        Raw(std::string(length) + std::string(Text));
    }
    void Raw(std::string_view Bytes) { SendAll(m_Fd.Get(), Bytes.data(), Bytes.size(), kWait); }
    std::string Read(std::size_t N) { return m_Reader.ReadString(N); }
    // Everything up to the end of the stream (at most limit bytes).
    std::string ReadToEnd(std::size_t Limit = 64 * 1024 * 1024) {
        std::string out;
        char byte;
        while (out.size() < Limit && m_Reader.ReadExactlyOrEnd(&byte, 1)) out += byte;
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
    bool Transport(const std::string& Service) {
        Request(Service);
        return Status() == "OKAY";
    }
    int Fd() const { return m_Fd.Get(); }

private:
    UniqueFd m_Fd;
    SocketReader m_Reader;
};

// One host request and its complete answer, exactly as sent.
inline std::string Query(uint16_t Port, std::string_view Request) {
    Connection c(Port);
    c.Request(Request);
    return c.ReadToEnd();
}

// Runs a v1 shell command on a device; returns its output, or "FAIL:..." when the device is not reachable.
inline std::string Shell(uint16_t Port, const std::string& Serial, std::string_view Command) {
    Connection c(Port);
    c.Request("host:transport:" + Serial);
    std::string status = c.Status();
    if (status != "OKAY") return status;
    c.Request("shell:" + std::string(Command));
    status = c.Status();
    if (status != "OKAY") return status;
    return c.ReadToEnd();
}

// A sync connection to a device, after "sync:" was accepted.
class Sync {
public:
    Sync(uint16_t Port, const std::string& Serial) : m_C(Port) {
        if (!m_C.Transport("host:transport:" + Serial)) throw std::runtime_error("no transport to " + Serial);
        m_C.Request("sync:");
        if (m_C.Status() != "OKAY") throw std::runtime_error("sync refused");
    }
    void Message(const char* Id, uint32_t Value, std::string_view Payload = {}) {
        m_C.Raw(std::string(Id, 4) + Le32(Value) + std::string(Payload));
    }
    void Request(const char* Id, std::string_view Path) { Message(Id, static_cast<uint32_t>(Path.size()), Path); }
    // Sends a whole file as SEND, DATA chunks and DONE; returns "OKAY" or "FAIL:message".
    std::string Send(const std::string& Path, uint32_t Mode, std::string_view Data, uint32_t Mtime = 1234567890) {
        Request("SEND", Path + "," + std::to_string(Mode));
        for (std::size_t at = 0; at < Data.size() || at == 0; at += 65536) {
            std::string_view chunk = Data.substr(at, 65536);
            Message("DATA", static_cast<uint32_t>(chunk.size()), chunk);
            if (Data.empty()) break;
        }
        Message("DONE", Mtime);
        return Reply();
    }
    // Reads a RECV answer: the file's bytes, or "FAIL:message".
    std::string Recv(const std::string& Path) {
        Request("RECV", Path);
        std::string data;
        for (;;) {
            std::string head = m_C.Read(8);
            uint32_t length = GetLe32(head, 4);
            if (head.starts_with("DONE")) return data;
            if (head.starts_with("FAIL")) return "FAIL:" + m_C.Read(length);
            if (!head.starts_with("DATA")) return "BAD:" + head.substr(0, 4);
            data += m_C.Read(length);
        }
    }
    struct Stat {
        uint32_t mode, size, mtime;
    };
    Stat StatOf(const std::string& Path) {
        Request("STAT", Path);
        std::string reply = m_C.Read(16);
        EXPECT_EQ(reply.substr(0, 4), "STAT");
        return Stat{GetLe32(reply, 4), GetLe32(reply, 8), GetLe32(reply, 12)};
    }
    // "OKAY" (with its zero length) or "FAIL:message".
    std::string Reply() {
        std::string head = m_C.Read(8);
        if (head.starts_with("FAIL")) return "FAIL:" + m_C.Read(GetLe32(head, 4));
        return head.substr(0, 4);
    }
    Connection& Wire() { return m_C; }

private:
    Connection m_C;
};

}  // namespace fakeadb::wire
