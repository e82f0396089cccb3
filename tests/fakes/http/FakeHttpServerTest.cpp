// The fake server's own answers that the downloader tests do not pin down: keep-alive, byte ranges of
// every form, HEAD, validators and If-Range. A raw socket client, so nothing between the test and the wire.

#include "FakeHttpServer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>

namespace {

class Client {
 public:
  explicit Client(uint16_t Port) {
    m_Fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = htons(Port);
    m_Connected = ::connect(m_Fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
  }
  ~Client() { ::close(m_Fd); }
  bool connected() const { return m_Connected; }

  // Sends one request and reads one answer: the head, then Content-Length bytes of body (none for HEAD).
  std::string exchange(const std::string& Request, bool Head = false) {
    ::send(m_Fd, Request.data(), Request.size(), MSG_NOSIGNAL);
    size_t end;
    while ((end = m_Buffer.find("\r\n\r\n")) == std::string::npos) {
      if (!fill()) return "<closed>";
    }
    std::string answer = m_Buffer.substr(0, end + 4);
    m_Buffer.erase(0, end + 4);
    size_t length = 0;
    if (size_t at = answer.find("Content-Length: "); at != std::string::npos) length = std::stoul(answer.substr(at + 16));
    if (Head) length = 0;
    while (m_Buffer.size() < length) {
      if (!fill()) return "<closed>";
    }
    answer += m_Buffer.substr(0, length);
    m_Buffer.erase(0, length);
    return answer;
  }

 private:
  bool fill() {
    pollfd p{m_Fd, POLLIN, 0};
    if (::poll(&p, 1, 5000) <= 0) return false;
    char chunk[4096];
    ssize_t n = ::recv(m_Fd, chunk, sizeof chunk, 0);
    if (n <= 0) return false;
    m_Buffer.append(chunk, static_cast<size_t>(n));
    return true;
  }
  int m_Fd = -1;
  bool m_Connected = false;
  std::string m_Buffer;
};

std::string Get(const std::string& Path, const std::string& Range = {}) {
  return "GET " + Path + " HTTP/1.1\r\nHost: x\r\n" + (Range.empty() ? "" : "Range: " + Range + "\r\n") + "\r\n";
}

TEST(FakeHttpServer, AnswersEveryFormOfRangeOnOneKeptAliveConnection) {
  fakehttp::FakeHttpServer server;
  server.serve("/a", "abcdefghij");
  server.serve("/plain", fakehttp::File{"abcdefghij", false});
  struct Row {
    std::string path, range, status, contentRange, body;
  } rows[] = {
      {"/a", "", "200", "", "abcdefghij"},
      {"/a", "bytes=2-4", "206", "bytes 2-4/10", "cde"},
      {"/a", "bytes=7-", "206", "bytes 7-9/10", "hij"},
      {"/a", "bytes=8-20", "206", "bytes 8-9/10", "ij"},
      {"/a", "bytes=-3", "206", "bytes 7-9/10", "hij"},
      {"/a", "bytes=10-", "416", "bytes */10", ""},
      {"/plain", "bytes=2-4", "200", "", "abcdefghij"},
      {"/none", "", "404", "", ""},
  };
  Client client(server.port());
  ASSERT_TRUE(client.connected());
  for (const Row& row : rows) {
    std::string answer = client.exchange(Get(row.path, row.range));
    EXPECT_EQ(answer.substr(9, 3), row.status) << row.path << " " << row.range;
    if (!row.contentRange.empty()) {
      EXPECT_NE(answer.find("Content-Range: " + row.contentRange + "\r\n"), std::string::npos) << row.range;
    }
    EXPECT_EQ(answer.substr(answer.find("\r\n\r\n") + 4), row.body) << row.path << " " << row.range;
  }
  auto log = server.requests();
  ASSERT_EQ(log.size(), std::size(rows));
  for (const auto& r : log) EXPECT_EQ(r.connection, 1u) << "all on the first connection";
  EXPECT_EQ(log[1].header("range"), "bytes=2-4");
  EXPECT_EQ(log[1].status, 206);
}

TEST(FakeHttpServer, HeadTellsTheLengthAndRulesAreUsedUp) {
  fakehttp::FakeHttpServer server;
  server.serve("/a", "abcdefghij");
  server.addRule(fakehttp::Rule{"/a", "GET", 2, 1, 503});
  Client client(server.port());
  std::string head = client.exchange("HEAD /a HTTP/1.1\r\nHost: x\r\n\r\n", true);
  EXPECT_NE(head.find("Content-Length: 10\r\n"), std::string::npos);
  EXPECT_NE(head.find("Accept-Ranges: bytes\r\n"), std::string::npos);
  EXPECT_EQ(client.exchange(Get("/a", "bytes=0-1")).substr(9, 3), "206") << "the rule matches range 2 only";
  EXPECT_EQ(client.exchange(Get("/a", "bytes=2-3")).substr(9, 3), "503");
  EXPECT_EQ(client.exchange(Get("/a", "bytes=2-3")).substr(9, 3), "206") << "the rule was used once";
}

TEST(FakeHttpServer, AGatedAnswerWaitsForItsGateWhileOthersGoOn) {
  fakehttp::FakeHttpServer server;
  server.serve("/a", "abc");
  server.serve("/b", "de");
  fakehttp::Rule held{"/a", "HEAD"};
  held.gate = "a";
  server.addRule(held);
  std::string first;
  std::thread asker([&] {
    Client client(server.port());
    first = client.exchange("HEAD /a HTTP/1.1\r\nHost: x\r\n\r\n", true);
  });
  ASSERT_TRUE(server.waitForRequests(1, std::chrono::seconds(5)));
  Client other(server.port());
  EXPECT_EQ(other.exchange(Get("/b")).substr(9, 3), "200") << "another request is answered meanwhile";
  EXPECT_EQ(server.requests("HEAD", "/a").front().status, 0) << "the held one not yet";
  server.openGate("a");
  asker.join();
  EXPECT_NE(first.find("Content-Length: 3\r\n"), std::string::npos);
}

TEST(FakeHttpServer, ServesARangeOnlyForTheVersionIfRangeNames) {
  fakehttp::FakeHttpServer server;
  const std::string date = "Tue, 01 Oct 2024 10:00:00 GMT";
  server.serve("/tag", fakehttp::File{"abcdefghij", true, true, "application/octet-stream", "\"v2\"", date});
  server.serve("/weak", fakehttp::File{"abcdefghij", true, true, "application/octet-stream", "W/\"v2\""});
  server.addRule(fakehttp::Rule{.path = "/tag", .method = "HEAD", .times = 1, .etag = "\"v1\""});
  struct Row {
    std::string path, ifRange, status;
  } rows[] = {
      {"/tag", "\"v2\"", "206"}, {"/tag", date, "206"},      {"/tag", "\"v1\"", "200"},
      {"/tag", "", "206"},       {"/weak", "W/\"v2\"", "200"}, {"/weak", "", "206"},
  };
  Client client(server.port());
  for (const Row& row : rows) {
    const std::string ifRange = row.ifRange.empty() ? "" : "If-Range: " + row.ifRange + "\r\n";
    const std::string answer = client.exchange("GET " + row.path + " HTTP/1.1\r\nHost: x\r\nRange: bytes=2-4\r\n" + ifRange + "\r\n");
    EXPECT_EQ(answer.substr(9, 3), row.status) << row.path << " If-Range " << row.ifRange;
  }
  const std::string head = client.exchange("HEAD /tag HTTP/1.1\r\nHost: x\r\n\r\n", true);
  EXPECT_NE(head.find("ETag: \"v1\"\r\n"), std::string::npos) << "the rule's ETag for its one answer";
  EXPECT_NE(head.find("Last-Modified: " + date + "\r\n"), std::string::npos);
  EXPECT_NE(client.exchange(Get("/tag")).find("ETag: \"v2\"\r\n"), std::string::npos);
}

}  // namespace
