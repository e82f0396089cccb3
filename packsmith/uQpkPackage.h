#pragma once
// An opened .qpk package, the IQpkInfo object of the library: a zip archive with "Config.ini" (sections
// Info and Command), "icon.png" and payload files. It holds the package's record and its install commands;
// it does not unpack or install anything.
//
// Config.ini is GBK text (the original platform's "ANSI" code page; a byte-order mark is not recognised),
// read with the shared INI reader (uIniFile.h). Each line is trimmed; empty lines and lines starting with
// ";" are skipped; "[name]" starts a section; blanks around the first "=" are removed. Section and key
// names ignore ASCII case; in Info the first of a repeated key counts; Command keeps every line in file
// order. Integers are decimal, or hexadecimal after "0x" or "$"; anything else reads as the key's default.

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include "PackageTypes.h"

namespace packsmith {

// An opened package, reference counted; freed with its last reference.
class TQpkInfo final : public IQpkInfo {
 public:
  TQpkInfo();

  int32_t QZ_STDCALL QueryInterface(const void* Iid, void** Object) override;
  int32_t QZ_STDCALL AddRef() override;
  int32_t QZ_STDCALL Release() override;
  void GetInfo(TPackageInfo* Info) override;
  TQzBool Load(const char16_t* Path) override;

  // Reads the package at a UTF-8 path; false when it is not a zip archive or has no Config.ini.
  bool LoadFile(const std::string& Path);

  // The command cursor: First rewinds and returns the first line; Next the following one; "" at the end.
  std::string First();
  std::string Next();

  const TPackageInfo& PackageInfo() const { return m_PackageInfo; }
  const std::vector<std::string>& Commands() const { return m_Commands; }

 private:
  ~TQpkInfo() = default;

  std::atomic<int32_t> m_RefCount{0};
  TPackageInfo m_PackageInfo;
  std::vector<std::string> m_Commands;
  size_t m_CommandIndex = 0;
};

}  // namespace packsmith
