/*
 * Emulates a device's /system/bin/sh for the fake adb server. Run splits a command line with
 * SplitShellLine, then logs each command, waits on any hold and takes any scripted answer under
 * the device mutex. Afterwards it appends, per command, an input-file error, the scripted answer,
 * or the output of a small emulation of pm, am, getprop, df, mkdir, rm, ls, cat or echo. The
 * emulations map device paths to files under the device's host folder through HostPath, and change
 * the shared Device's package table and file tree. PmInstall runs aapt through RunChild and reads
 * its output with ParseBadgingPackage.
 */
#include "DeviceShell.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <system_error>

#include "ChildProcess.h"
#include "ShellWords.h"

namespace fakeadb {

namespace fs = std::filesystem;

namespace {

// Upper bound on the bytes Cat returns for a whole command, counted across all its files: once out
// reaches it, later files add no more content, though their error lines are still appended.
constexpr std::size_t kMaxCatBytes = 64 * 1024 * 1024;

std::string ErrnoText(int Err) {
    return std::strerror(Err);
}

// A device path and its host path; `host` is empty when the path cannot exist on the device.
struct Where {
    std::string path;
    std::optional<fs::path> host;
    // Both checks use symlink_status, so a symlink is judged by itself and not by its target: a
    // dangling link exists, and a link to a folder is not a directory. A status error counts as
    // absent.
    bool Exists() const {
        std::error_code ec;
        return host && fs::exists(fs::symlink_status(*host, ec));
    }
    bool IsDir() const {
        std::error_code ec;
        return host && fs::is_directory(fs::symlink_status(*host, ec));
    }
};

// Joins Words from index From on with Sep; gives an empty string when From is at or past the end,
// e.g. Joined({"echo","-n"}, 2, ' ') is "".
std::string Joined(const std::vector<std::string>& Words, std::size_t From, char Sep) {
    std::string out;
    for (std::size_t i = From; i < Words.size(); ++i) {
        if (i > From) out += Sep;
        out += Words[i];
    }
    return out;
}

// True when Prefix matches argv's first words one for one; an empty Prefix matches every command.
bool StartsWith(const std::vector<std::string>& argv, const std::vector<std::string>& Prefix) {
    return Prefix.size() <= argv.size() && std::equal(Prefix.begin(), Prefix.end(), argv.begin());
}

// Strips /system/bin/ or /system/xbin/ only when a bare name follows, so "/system/bin/pm" becomes
// "pm" while "/system/bin/x/pm" is kept whole and ends in "not found".
std::string ProgramName(const std::string& Word) {
    for (std::string_view dir : {"/system/bin/", "/system/xbin/"}) {
        if (Word.starts_with(dir) && Word.find('/', dir.size()) == std::string::npos) return Word.substr(dir.size());
    }
    return Word;
}

// ComponentName's short form: "com.x/com.x.Main" -> "com.x/.Main".
std::string ShortComponent(const std::string& Pkg, const std::string& Cls) {
    // Shortened only when the class lies inside the package at a dot boundary: pkg "com.x" with
    // cls "com.xy.Main" stays "com.x/com.xy.Main" because Cls[5] is 'y', not '.'.
    if (Cls.size() > Pkg.size() && Cls.starts_with(Pkg) && Cls[Pkg.size()] == '.')
        return Pkg + "/" + Cls.substr(Pkg.size());
    return Pkg + "/" + Cls;
}

// Used is total minus available, clamped at zero when available exceeds total, and the percentage
// rounds up: total 1000, avail 333 gives used 667, sum 1000 and (66700 + 999) / 1000 = 67%. When
// total and available are both zero the sum is zero and the percentage is 0, with no division.
std::string DfLine(const std::string& FsName, uint64_t TotalKb, uint64_t AvailKb, const std::string& Mount) {
    uint64_t used = TotalKb > AvailKb ? TotalKb - AvailKb : 0;
    uint64_t sum = used + AvailKb;
    uint64_t percent = sum ? (used * 100 + sum - 1) / sum : 0;
    char line[256];
    std::snprintf(line, sizeof line, "%-16s %10llu %10llu %10llu %3llu%% %s\n", FsName.c_str(),
                  static_cast<unsigned long long>(TotalKb), static_cast<unsigned long long>(used),
                  static_cast<unsigned long long>(AvailKb), static_cast<unsigned long long>(percent),
                  Mount.c_str());
    return line;
}

}  // namespace

// Only the first line starting with "package:" is read; later lines are ignored once it is found.
// A key that is missing, or has no closing quote, gives an empty field, so the name is empty or
// the versionCode is 0.
BadgingPackage ParseBadgingPackage(std::string_view Badging) {
    BadgingPackage out;
    std::size_t pos = 0;
    while (pos < Badging.size()) {
        std::size_t end = Badging.find('\n', pos);
        if (end == std::string_view::npos) end = Badging.size();
        std::string_view line = Badging.substr(pos, end - pos);
        pos = end + 1;
        if (!line.starts_with("package:")) continue;
        auto field = [&](std::string_view Key) -> std::string {
            // The leading space makes the key start a word, so " name='" does not match the tail
            // of a longer key that ends in "name".
            std::string pattern = " " + std::string(Key) + "='";
            std::size_t at = line.find(pattern);
            if (at == std::string_view::npos) return {};
            at += pattern.size();
            std::size_t close = line.find('\'', at);
            return close == std::string_view::npos ? std::string() : std::string(line.substr(at, close - at));
        };
        out.name = field("name");
        std::string code = field("versionCode");
        char* endp = nullptr;
        // strtoll takes only the leading digits, so "12abc" gives 12; an empty field gives 0
        // without the call.
        long long value = code.empty() ? 0 : std::strtoll(code.c_str(), &endp, 10);
        out.versionCode = value;
        break;
    }
    return out;
}

// Works in two passes. The first pass runs under the device mutex: it logs, holds and takes
// scripted answers. The second pass builds the output without the lock, because the emulations
// lock the device mutex themselves and PmInstall starts aapt. scripted gets exactly one entry per
// command, empty when there is no script, so scripted[i] in the second pass belongs to
// line.commands[i].
std::string DeviceShell::Run(std::string_view CommandLine) {
    ShellLine line = SplitShellLine(CommandLine);
    std::vector<std::optional<std::string>> scripted;
    bool crlf;
    {
        std::unique_lock lock(m_Device->mu);
        // Read once under the lock, so the whole line uses one line-ending mode even if SetCrLf
        // changes it meanwhile.
        crlf = m_Device->crlf;
        for (const auto& command : line.commands) {
            if (command.words.empty()) {
                // A command with no words is neither logged nor matched, but it still takes a slot
                // so indexes stay aligned.
                scripted.emplace_back();
                continue;
            }
            m_Device->shellLog.push_back(command.words);
            if (m_Device->holdPrefix && StartsWith(command.words, *m_Device->holdPrefix)) {
                // Logged first, so a test sees the command arrive while it waits.
                ++m_Device->held;
                // wait_for releases the mutex while waiting, so ReleaseShell can clear holdPrefix
                // and notify. The wait ends on release or after holdTimeout, and held counts the
                // commands waiting meanwhile for HeldShell. Each matching command of the line
                // waits in turn.
                m_Device->holdCv.wait_for(lock, m_Device->holdTimeout, [this] { return !m_Device->holdPrefix; });
                --m_Device->held;
            }
            std::optional<std::string> answer;
            // With a parse error every command is still logged and held, but no script is matched
            // and no count is spent.
            if (line.error.empty()) {
                // The first matching script in insertion order wins, so an earlier, broader prefix
                // shadows a later one. Each use decrements its count and removes the script at
                // zero: a script added with count 2 answers two commands, and then the emulation
                // takes over.
                auto it = std::find_if(m_Device->scripts.begin(), m_Device->scripts.end(),
                                       [&](const ShellScript& S) { return StartsWith(command.words, S.prefix); });
                if (it != m_Device->scripts.end()) {
                    answer = it->output;
                    if (--it->count <= 0) m_Device->scripts.erase(it);
                }
            }
            scripted.push_back(std::move(answer));
        }
    }
    // Puts a \r before every \n. The reserve allows one added byte per 16 of text; more newlines
    // just grow the string.
    auto lineEnds = [crlf](std::string Text) {
        if (!crlf) return Text;
        std::string out;
        out.reserve(Text.size() + Text.size() / 16);
        for (char c : Text) {
            if (c == '\n') out += '\r';
            out += c;
        }
        return out;
    };
    // A parse error prints one shell error and runs nothing, not even the commands before the
    // error.
    if (!line.error.empty()) return lineEnds("/system/bin/sh: " + line.error + "\n");
    std::string output;
    for (std::size_t i = 0; i < line.commands.size(); ++i) {
        const ShellCommand& command = line.commands[i];
        // The commands read no input, but a missing input file stops the command as in a real shell.
        auto missing = std::find_if(command.inputs.begin(), command.inputs.end(), [&](const std::string& In) {
            // /dev/null is accepted without lookup; any other input must exist under the host
            // folder, and the first missing one is reported.
            return In != "/dev/null" && !Where{In, HostPath(*m_Device, In)}.Exists();
        });
        // The input check comes before the scripted answer, so a missing input file overrides a
        // script. Scripted output is appended as given, without the CRLF conversion.
        if (missing != command.inputs.end())
            output += lineEnds("/system/bin/sh: can't open " + *missing + ": No such file or directory\n");
        else if (scripted[i])
            output += *scripted[i];
        else if (!command.words.empty())
            output += lineEnds(Emulate(command.words));
    }
    return output;
}

std::string DeviceShell::Emulate(const std::vector<std::string>& argv) {
    // argv is never empty here, because Run emulates only commands with words.
    std::string name = ProgramName(argv[0]);
    if (name == "pm") return Pm(argv);
    if (name == "am") return Am(argv);
    if (name == "getprop") return Getprop(argv);
    if (name == "df") return Df(argv);
    if (name == "mkdir") return Mkdir(argv);
    if (name == "rm") return Rm(argv);
    if (name == "ls") return Ls(argv);
    if (name == "cat") return Cat(argv);
    // Only a leading -n is understood: "echo -n a b" gives "a b" with no newline, and a bare
    // "echo" gives just a newline.
    if (name == "echo") {
        bool newline = !(argv.size() > 1 && argv[1] == "-n");
        return Joined(argv, newline ? 1 : 2, ' ') + (newline ? "\n" : "");
    }
    // The unknown program is printed as typed, not as the stripped name.
    return "/system/bin/sh: " + argv[0] + ": not found\n";
}

std::string DeviceShell::Pm(const std::vector<std::string>& argv) {
    std::string sub = argv.size() > 1 ? argv[1] : "";
    if (sub == "install") return PmInstall(argv);
    if (sub == "uninstall") {
        std::string pkg;
        // The last argument other than -k is the package, so "pm uninstall -k a b" removes b.
        for (std::size_t i = 2; i < argv.size(); ++i) {
            if (argv[i] != "-k") pkg = argv[i];
        }
        if (pkg.empty()) return "Error: no package specified\n";
        std::string apkPath;
        {
            std::lock_guard lock(m_Device->mu);
            auto it = m_Device->packages.find(pkg);
            if (it == m_Device->packages.end()) return "Failure\n";
            apkPath = it->second.apkPath;
            // The entry is erased under the lock and the file is removed afterwards; a removal
            // error is ignored, and the answer is Success even when the apk was already gone.
            m_Device->packages.erase(it);
        }
        if (auto host = HostPath(*m_Device, apkPath)) {
            std::error_code ec;
            fs::remove(*host, ec);
        }
        return "Success\n";
    }
    if (sub == "list") {
        if (argv.size() < 3 || argv[2] != "packages")
            return "Error: unknown list type '" + (argv.size() > 2 ? argv[2] : std::string()) + "'\n";
        bool showPath = false;
        std::string filter;
        // Any argument not starting with '-' becomes the filter, and the last one wins. The filter
        // is a substring test, so an empty filter matches every package.
        for (std::size_t i = 3; i < argv.size(); ++i) {
            if (argv[i] == "-f")
                showPath = true;
            else if (!argv[i].starts_with("-"))
                filter = argv[i];
        }
        std::string out;
        std::lock_guard lock(m_Device->mu);
        for (const auto& [name, pkg] : m_Device->packages) {
            if (name.find(filter) == std::string::npos) continue;
            out += "package:" + (showPath ? pkg.apkPath + "=" : std::string()) + name + "\n";
        }
        return out;
    }
    if (sub == "path") {
        if (argv.size() < 3) return "Error: no package specified\n";
        std::lock_guard lock(m_Device->mu);
        auto it = m_Device->packages.find(argv[2]);
        // An unknown package prints nothing and is not reported as an error.
        return it == m_Device->packages.end() ? std::string() : "package:" + it->second.apkPath + "\n";
    }
    if (sub.empty()) return "usage: pm [list|path|install|uninstall] ...\n";
    return "Error: unknown command '" + sub + "'\n";
}

// The first argument not starting with '-' is the path, and every argument after it replaces the
// path again, so the last word wins even if it looks like an option. -i skips its value, while -t,
// -g and -l are accepted and ignored. The checks run in order: file, location flags, storage card,
// aapt, name, existing package and version, copy.
std::string DeviceShell::PmInstall(const std::vector<std::string>& argv) {
    bool replace = false, onCard = false, internal = false, downgrade = false;
    std::string path;
    for (std::size_t i = 2; i < argv.size(); ++i) {
        const std::string& a = argv[i];
        if (!path.empty() || !a.starts_with("-")) {
            path = a;
        } else if (a == "-r") {
            replace = true;
        } else if (a == "-s") {
            onCard = true;
        } else if (a == "-f") {
            internal = true;
        } else if (a == "-d") {
            downgrade = true;
        } else if (a == "-i") {
            ++i;  // installer package name
        } else if (a != "-t" && a != "-g" && a != "-l") {
            return "Error: Unknown option: " + a + "\n";
        }
    }
    if (path.empty()) return "Error: no package specified\n";
    // Every failure answer starts with the "\tpkg: path" line.
    std::string out = "\tpkg: " + path + "\n";
    auto failure = [&](const char* Code) { return out + "Failure [" + Code + "]\n"; };

    Where apk{path, HostPath(*m_Device, path)};
    std::error_code ec;
    // The apk must be a regular file at its device path; a folder or a missing path fails before
    // aapt runs.
    if (!apk.host || !fs::is_regular_file(*apk.host, ec)) return failure("INSTALL_FAILED_INVALID_URI");
    if (onCard && internal) return failure("INSTALL_FAILED_INVALID_INSTALL_LOCATION");
    if (onCard) {
        std::lock_guard lock(m_Device->mu);
        if (!m_Device->storageCard) return failure("INSTALL_FAILED_MEDIA_UNAVAILABLE");
    }
    ChildOptions options;
    options.timeout = m_Timeout;
    // aapt is run with the shell's timeout, and its standard error is dropped because mergeStderr
    // stays false.
    ChildResult badging = RunChild({"aapt", "dump", "badging", apk.host->string()}, options);
    BadgingPackage pkg = ParseBadgingPackage(badging.output);
    // The name becomes part of a file name under /data/app, so it must be non-empty, hold no '/'
    // or '\\', and not start with '.'; for example, "../x" is rejected for its '/'.
    if (!badging.finished || badging.exitCode != 0 || pkg.name.empty() ||
        pkg.name.find_first_of("/\\") != std::string::npos || pkg.name.starts_with("."))
        return failure("INSTALL_FAILED_INVALID_APK");

    // Every install of a package uses this one path, so a reinstall overwrites the previous copy.
    std::string installedPath = "/data/app/" + pkg.name + "-1.apk";
    {
        std::lock_guard lock(m_Device->mu);
        auto it = m_Device->packages.find(pkg.name);
        // Replacing needs -r, and a lower versionCode also needs -d: installing version 3 over
        // version 5 with -r but without -d fails as VERSION_DOWNGRADE. With no installed copy, any
        // version is accepted.
        if (it != m_Device->packages.end() && !replace) return failure("INSTALL_FAILED_ALREADY_EXISTS");
        if (it != m_Device->packages.end() && pkg.versionCode < it->second.versionCode && !downgrade)
            return failure("INSTALL_FAILED_VERSION_DOWNGRADE");
    }
    // installedPath starts with '/', which is dropped so that appending it keeps the target under
    // root; appending an absolute path would replace root.
    fs::path target = m_Device->root / installedPath.substr(1);
    fs::create_directories(target.parent_path(), ec);
    // Any copy failure, whatever its cause, is reported as insufficient storage; a failure to
    // create the folder shows up here too.
    if (!fs::copy_file(*apk.host, target, fs::copy_options::overwrite_existing, ec))
        return failure("INSTALL_FAILED_INSUFFICIENT_STORAGE");
    {
        std::lock_guard lock(m_Device->mu);
        m_Device->packages[pkg.name] = InstalledPackage{pkg.versionCode, installedPath};
    }
    return out + "Success\n";
}

// Only "am start" is emulated. -n takes the component, -a, -c, -d, -t and --user skip their
// values, and other words are ignored. A class starting with '.' is relative to the package:
// "com.x/.Main" becomes class "com.x.Main" and prints as "com.x/.Main".
std::string DeviceShell::Am(const std::vector<std::string>& argv) {
    if (argv.size() < 2 || argv[1] != "start") return "usage: am start [-W] -n PACKAGE/ACTIVITY\n";
    bool wait = false;
    std::string component;
    for (std::size_t i = 2; i < argv.size(); ++i) {
        const std::string& a = argv[i];
        if (a == "-W") {
            wait = true;
        } else if (a == "-n" && i + 1 < argv.size()) {
            component = argv[++i];
        } else if ((a == "-a" || a == "-c" || a == "-d" || a == "-t" || a == "--user") && i + 1 < argv.size()) {
            ++i;
        }
    }
    std::size_t slash = component.find('/');
    // Rejects a missing slash, an empty package or an empty class; a command without -n also lands
    // here, since component is then empty.
    if (slash == std::string::npos || slash == 0 || slash + 1 == component.size())
        return "Error: Bad component name: " + component + "\n";
    std::string pkg = component.substr(0, slash);
    std::string cls = component.substr(slash + 1);
    if (cls.starts_with(".")) cls = pkg + cls;
    std::string shortName = ShortComponent(pkg, cls);
    std::string out = "Starting: Intent { cmp=" + shortName + " }\n";
    bool installed;
    {
        std::lock_guard lock(m_Device->mu);
        installed = m_Device->packages.count(pkg) != 0;
    }
    // The activity counts as existing whenever its package is installed; the class itself is not
    // checked.
    if (!installed) return out + "Error type 3\nError: Activity class {" + pkg + "/" + cls + "} does not exist.\n";
    if (wait) out += "Status: ok\nActivity: " + shortName + "\nThisTime: 0\nTotalTime: 0\nComplete\n";
    return out;
}

// "getprop NAME DEFAULT" prints DEFAULT when NAME is unset, or an empty line when there is no
// default. With no argument, every property is printed as "[name]: [value]" in key order.
std::string DeviceShell::Getprop(const std::vector<std::string>& argv) {
    std::lock_guard lock(m_Device->mu);
    std::map<std::string, std::string> props = m_Device->props;
    if (argv.size() > 1) {
        auto it = props.find(argv[1]);
        if (it != props.end()) return it->second + "\n";
        return (argv.size() > 2 ? argv[2] : std::string()) + "\n";
    }
    std::string out;
    for (const auto& [name, value] : props) out += "[" + name + "]: [" + value + "]\n";
    return out;
}

// Every row reports the same configured totals; only the filesystem and mount names change with
// the path. Options are skipped, and each missing path adds an error line before the table. The
// header appears only when a row exists, so "df /missing" prints the error alone.
std::string DeviceShell::Df(const std::vector<std::string>& argv) {
    uint64_t total, avail;
    bool card;
    {
        std::lock_guard lock(m_Device->mu);
        total = m_Device->dfTotalKb;
        avail = m_Device->dfAvailableKb;
        card = m_Device->storageCard;
    }
    std::string out;
    std::string lines;
    bool any = false;
    for (std::size_t i = 1; i < argv.size(); ++i) {
        if (argv[i].starts_with("-")) continue;
        any = true;
        Where w{argv[i], HostPath(*m_Device, argv[i])};
        if (!w.Exists()) {
            out += "df: " + argv[i] + ": No such file or directory\n";
            continue;
        }
        std::string normalized = NormalizeDevicePath(argv[i]);
        // Paths are classified after NormalizeDevicePath. "/database" does not count as /data,
        // because the prefix test includes the slash.
        if (IsOnStorageCard(normalized))
            lines += DfLine("/dev/fuse", total, avail, "/storage/emulated");
        else if (normalized == "/data" || normalized.starts_with("/data/"))
            lines += DfLine("/dev/block/dm-0", total, avail, "/data");
        else
            lines += DfLine("/dev/root", total, avail, "/");
    }
    if (!any) {
        // With no path arguments, the table lists root and /data, and adds the card mount only
        // when a storage card is present.
        lines = DfLine("/dev/root", total, avail, "/") + DfLine("/dev/block/dm-0", total, avail, "/data");
        if (card) lines += DfLine("/dev/fuse", total, avail, "/storage/emulated");
    }
    if (!lines.empty()) {
        char header[128];
        std::snprintf(header, sizeof header, "%-16s %10s %10s %10s %4s %s\n", "Filesystem", "1K-blocks", "Used",
                      "Available", "Use%", "Mounted on");
        out += header + lines;
    }
    return out;
}

std::string DeviceShell::Mkdir(const std::vector<std::string>& argv) {
    bool parents = false;
    std::string out;
    for (std::size_t i = 1; i < argv.size(); ++i) {
        const std::string& a = argv[i];
        // Options apply in order, so -p affects only the names after it; -m skips its mode value,
        // which is never applied.
        if (a == "-p") {
            parents = true;
            continue;
        }
        if (a == "-m" && i + 1 < argv.size()) {
            ++i;
            continue;
        }
        Where w{a, HostPath(*m_Device, a)};
        std::error_code ec;
        if (!w.host) {
            // A path with no host location is reported as missing.
            out += "mkdir: '" + a + "': No such file or directory\n";
        } else if (parents) {
            // With -p, an existing directory is fine. A failure over an existing non-directory
            // reports File exists; any other failure reports its errno text.
            if (w.IsDir()) continue;
            fs::create_directories(*w.host, ec);
            if (ec) out += "mkdir: '" + a + "': " + (w.Exists() ? "File exists" : ErrnoText(ec.value())) + "\n";
        } else if (w.Exists()) {
            out += "mkdir: '" + a + "': File exists\n";
        } else if (!fs::create_directory(*w.host, ec)) {
            out += "mkdir: '" + a + "': " + ErrnoText(ec ? ec.value() : EEXIST) + "\n";
        }
    }
    return out;
}

std::string DeviceShell::Rm(const std::vector<std::string>& argv) {
    // Option words may bundle letters, so "-rf" and "-fR" both set force and recursive, and other
    // letters are ignored. After "--" every word is a path; a lone "-" is also a path.
    bool force = false, recursive = false, options = true;
    std::string out;
    for (std::size_t i = 1; i < argv.size(); ++i) {
        const std::string& a = argv[i];
        if (options && a == "--") {
            options = false;
            continue;
        }
        if (options && a.size() > 1 && a[0] == '-') {
            force = force || a.find('f') != std::string::npos;
            recursive = recursive || a.find_first_of("rR") != std::string::npos;
            continue;
        }
        Where w{a, HostPath(*m_Device, a)};
        std::error_code ec;
        if (!w.Exists()) {
            // -f silences only missing paths; other errors still print.
            if (!force) out += "rm: " + a + ": No such file or directory\n";
        } else if (NormalizeDevicePath(a) == "/") {
            out += "rm: " + a + ": Permission denied\n";
        } else if (w.IsDir() && !recursive) {
            out += "rm: " + a + ": Is a directory\n";
        } else if (fs::remove_all(*w.host, ec) == static_cast<std::uintmax_t>(-1) || ec) {
            out += "rm: " + a + ": " + ErrnoText(ec.value()) + "\n";
        }
    }
    return out;
}

// Every word starting with '-' is dropped as an option, and with no paths the command lists "/".
// Errors and plain files come first in argument order, followed by the directory listings. With
// more than one path, each listing gets a "path:" heading, separated by blank lines. Names are
// sorted bytewise, and directory_iterator leaves out . and ..
std::string DeviceShell::Ls(const std::vector<std::string>& argv) {
    std::vector<std::string> paths;
    for (std::size_t i = 1; i < argv.size(); ++i) {
        if (!argv[i].starts_with("-")) paths.push_back(argv[i]);
    }
    if (paths.empty()) paths.push_back("/");
    std::string out;
    std::string listings;
    for (const auto& p : paths) {
        Where w{p, HostPath(*m_Device, p)};
        if (!w.Exists()) {
            out += "ls: " + p + ": No such file or directory\n";
            continue;
        }
        if (!w.IsDir()) {
            out += p + "\n";
            continue;
        }
        std::vector<std::string> names;
        std::error_code ec;
        for (const auto& entry : fs::directory_iterator(*w.host, ec)) names.push_back(entry.path().filename().string());
        std::sort(names.begin(), names.end());
        if (paths.size() > 1) listings += (listings.empty() ? "" : "\n") + p + ":\n";
        for (const auto& n : names) listings += n + "\n";
    }
    return out + listings;
}

// Files are read in binary 64 KiB chunks, each sized to the room left under kMaxCatBytes, so the
// total stops at the cap. A file that cannot be opened prints nothing, since its stream fails at
// once.
std::string DeviceShell::Cat(const std::vector<std::string>& argv) {
    std::string out;
    for (std::size_t i = 1; i < argv.size(); ++i) {
        Where w{argv[i], HostPath(*m_Device, argv[i])};
        if (!w.Exists()) {
            out += "cat: " + argv[i] + ": No such file or directory\n";
            continue;
        }
        if (w.IsDir()) {
            out += "cat: " + argv[i] + ": Is a directory\n";
            continue;
        }
        std::ifstream in(*w.host, std::ios::binary);
        char chunk[65536];
        while (in && out.size() < kMaxCatBytes) {
            in.read(chunk, static_cast<std::streamsize>(std::min(sizeof chunk, kMaxCatBytes - out.size())));
            out.append(chunk, static_cast<std::size_t>(in.gcount()));
        }
    }
    return out;
}

}  // namespace fakeadb
