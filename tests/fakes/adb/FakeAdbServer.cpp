#include "FakeAdbServer.h"

#include <stdexcept>

namespace fakeadb {

struct FakeAdbServer::Impl {};

FakeAdbServer::FakeAdbServer() : FakeAdbServer(Options{}) {}
FakeAdbServer::FakeAdbServer(Options) : impl_(std::make_unique<Impl>()) {}
FakeAdbServer::~FakeAdbServer() = default;
uint16_t FakeAdbServer::Port() const { return 0; }
void FakeAdbServer::AddDevice(const std::string&, const std::string&, const std::string&) {}
void FakeAdbServer::RemoveDevice(const std::string&) {}
void FakeAdbServer::SetState(const std::string&, const std::string&) {}
std::filesystem::path FakeAdbServer::Root(const std::string&) const { return {}; }
void FakeAdbServer::SetProp(const std::string&, const std::string&, const std::string&) {}
void FakeAdbServer::SetStorageCard(const std::string&, bool) {}
void FakeAdbServer::SetDf(const std::string&, uint64_t, uint64_t) {}
void FakeAdbServer::AddPackage(const std::string&, const std::string&) {}
std::set<std::string> FakeAdbServer::Packages(const std::string&) const { return {}; }
void FakeAdbServer::ScriptShell(const std::string&, std::vector<std::string>, std::string, int) {}
void FakeAdbServer::FailNextSync(const std::string&, std::string) {}
void FakeAdbServer::CloseMidAnswer(std::string, std::size_t) {}
void FakeAdbServer::MapDevicePort(const std::string&, int, uint16_t) {}
void FakeAdbServer::SetCrLf(const std::string&, bool) {}
std::vector<std::vector<std::string>> FakeAdbServer::ShellLog(const std::string&) const { return {}; }
std::vector<std::string> FakeAdbServer::HostRequests() const { return {}; }
std::vector<std::string> FakeAdbServer::SyncLog(const std::string&) const { return {}; }
void FakeAdbServer::ClearLogs() {}

}  // namespace fakeadb
