#include "uQpkPackage.h"

#include <cstring>
#include <optional>

#include "TextUtils.h"
#include "uIniFile.h"
#include "uZipArchive.h"

using qz::TZipArchive;

namespace packsmith {

namespace {

// The largest Config.ini read; a real one is a few hundred bytes.
constexpr uint64_t kMaxConfigSize = 1024 * 1024;

template <size_t N>
void StoreCut(char16_t (&Field)[N], const std::string& Utf8, size_t MaxChars) {
  qz::CopyToFixed(Field, qz::CutUnits(qz::Utf8ToUtf16(Utf8), MaxChars));
}

}  // namespace

TQpkInfo::TQpkInfo() { std::memset(&m_PackageInfo, 0, sizeof m_PackageInfo); }

int32_t QZ_STDCALL TQpkInfo::QueryInterface(const void*, void** Object) {
  // The interface has no identifier: nothing can be asked for through it.
  if (Object) *Object = nullptr;
  return static_cast<int32_t>(0x80004002u);  // E_NOINTERFACE
}

int32_t QZ_STDCALL TQpkInfo::AddRef() { return ++m_RefCount; }

int32_t QZ_STDCALL TQpkInfo::Release() {
  int32_t left = --m_RefCount;
  if (left == 0) delete this;
  return left;
}

void TQpkInfo::GetInfo(TPackageInfo* Info) {
  if (Info) std::memcpy(Info, &m_PackageInfo, sizeof m_PackageInfo);
}

TQzBool TQpkInfo::Load(const char16_t* Path) {
  try {
    return QzBool(LoadFile(qz::Utf8FromPWideChar(Path)));
  } catch (...) {
    return QzFalse;
  }
}

bool TQpkInfo::LoadFile(const std::string& Path) {
  TZipArchive archive;
  if (!archive.Open(Path)) return false;
  std::optional<uint64_t> config = archive.Find("Config.ini");
  if (!config) return false;
  std::optional<uint64_t> size = archive.Size(*config);
  if (!size || *size > kMaxConfigSize) return false;
  std::string bytes(*size, '\0');
  if (!archive.Read(*config, bytes.data(), bytes.size())) return false;
  qz::TIniFile ini(qz::GbkToUtf8(bytes));

  int64_t payload = 0;
  for (uint64_t i = 0; i < archive.Count(); ++i) {
    std::string name = archive.EntryName(i);
    size_t slash = name.find_last_of("/\\");
    std::string own = slash == std::string::npos ? name : name.substr(slash + 1);
    if (qz::SameTextAscii(own, "icon.png") || qz::SameTextAscii(own, "Config.ini")) continue;
    payload += static_cast<int64_t>(archive.Size(i).value_or(0));
  }

  TPackageInfo info;
  std::memset(&info, 0, sizeof info);
  info.FileSize = payload;
  info.VersionCode = ini.Integer("Info", "VersionCode", 0);
  info.SdkVersion = ini.Integer("Info", "SdkVersion", 0);
  info.QpkVersion = ini.Integer("Info", "QpkVersion", 1);
  StoreCut(info.AppName, ini.Value("Info", "AppName").value_or(""), 30);
  StoreCut(info.PackageName, ini.Value("Info", "PackageName").value_or(""), 50);
  StoreCut(info.VersionName, ini.Value("Info", "VersionName").value_or(""), 20);
  qz::CopyToFixed(info.IconName, u"icon.png");

  m_PackageInfo = info;
  m_Commands = ini.Lines("Command");
  m_CommandIndex = 0;
  return true;
}

std::string TQpkInfo::First() {
  m_CommandIndex = 0;
  return Next();
}

std::string TQpkInfo::Next() {
  if (m_CommandIndex >= m_Commands.size()) return {};
  return m_Commands[m_CommandIndex++];
}

}  // namespace packsmith
