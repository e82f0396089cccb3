// The exports as a host sees them: the library loaded by name, each export bound by name, then the codes,
// the ids, the record and the temp-file exports. Downloads are in TestDownload.cpp.

#include <dlfcn.h>

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <set>
#include <string>

#include "VqTestSupport.h"
#include "VqTypes.h"

namespace {

// One function pointer per export, each null until Api() binds it. A null member means the library
// or that symbol was not found, and SetUp turns that into a failed assertion before any call is
// made.
struct VqApi {
  void (*Init)() = nullptr;
  void (*Uninit)() = nullptr;
  TVqResult (*CreateNewTask)(const char16_t*, const char16_t*, const char16_t*, const char16_t*,
                             int32_t*) = nullptr;
  TVqResult (*CreateContinuedTask)(const char16_t*, const char16_t*, const char16_t*, const char16_t*,
                                   int32_t*) = nullptr;
  TVqResult (*StartTask)(int32_t) = nullptr;
  TVqResult (*StopTask)(int32_t) = nullptr;
  TVqResult (*QueryTaskInfo)(int32_t, TVqTaskInfo*) = nullptr;
  TVqResult (*DeleteTask)(int32_t) = nullptr;
  TQzBool (*IsTempFileExist)(const char16_t*) = nullptr;
  int32_t (*DeleteTempFile)(const char16_t*) = nullptr;
};

// QZ_OUTPUT_DIR must expand to a string literal, because it is joined to the file name by literal
// concatenation.
const char* const kLibraryPath = QZ_OUTPUT_DIR "/libVqDownloader.so";

// Loaded once and kept: a host binds the library for its whole life.
const VqApi& Api() {
  // A function-local static is initialised once, on the first call, and the handle is never
  // closed. If dlopen fails, every pointer stays null.
  static VqApi api = [] {
    VqApi a;
    // RTLD_NOW resolves all the library's undefined symbols at load time, so an unresolved
    // dependency fails here rather than at a later call. RTLD_LOCAL keeps its symbols out of the
    // global lookup.
    void* h = dlopen(kLibraryPath, RTLD_NOW | RTLD_LOCAL);
    if (!h) return a;
    // decltype of the reference parameter is a reference type, so it is stripped before casting
    // dlsym's void* to the member's exact pointer type. An unknown name leaves the member null.
    auto bind = [h](auto& Fn, const char* Name) { Fn = reinterpret_cast<std::remove_reference_t<decltype(Fn)>>(dlsym(h, Name)); };
    bind(a.Init, "Vq_Init");
    bind(a.Uninit, "Vq_Uninit");
    bind(a.CreateNewTask, "Vq_CreateNewTask");
    bind(a.CreateContinuedTask, "Vq_CreateContinuedTask");
    bind(a.StartTask, "Vq_StartTask");
    bind(a.StopTask, "Vq_StopTask");
    bind(a.QueryTaskInfo, "Vq_QueryTaskInfo");
    bind(a.DeleteTask, "Vq_DeleteTask");
    bind(a.IsTempFileExist, "Vq_IsTempFileExist");
    bind(a.DeleteTempFile, "Vq_DeleteTempFile");
    return a;
  }();
  return api;
}

// The result must outlive any c_str() taken from it, so callers keep it in a named local for the
// whole call.
std::u16string U(const QString& S) { return S.toStdU16String(); }

// No test in this file expects a start to succeed, so this address is only passed to the library
// and stored.
const std::u16string kUrl = u"http://127.0.0.1:9/f.bin";

class VqApiTest : public ::testing::Test {
 protected:
  // Init is called only after every check passes. TearDown's Uninit then drops all tasks, so each
  // test's ids start again at 1.
  void SetUp() override {
    const VqApi& a = Api();
    ASSERT_TRUE(a.Init && a.Uninit && a.CreateNewTask && a.CreateContinuedTask && a.StartTask && a.StopTask &&
                a.QueryTaskInfo && a.DeleteTask && a.IsTempFileExist && a.DeleteTempFile)
        << "cannot bind the exports of " << kLibraryPath << ": " << dlerror();
    ASSERT_TRUE(m_Tmp.isValid());
    // The trailing slash lets tests append file and folder names directly.
    m_Dir = m_Tmp.path() + "/";
    a.Init();
  }
  void TearDown() override { Api().Uninit(); }

  // -7 is a sentinel: a refused creation leaves the out id unwritten, so the caller gets -7 back.
  // EXPECT rather than ASSERT lets the test go on. The default empty name creates an unnamed task.
  int32_t Create(const QString& Name = {}) {
    int32_t id = -7;
    std::u16string d = U(m_Dir), n = U(Name);
    EXPECT_EQ(Api().CreateNewTask(kUrl.c_str(), nullptr, d.c_str(), n.c_str(), &id), VQ_OK);
    return id;
  }

  QTemporaryDir m_Tmp;
  QString m_Dir;
};

// nm -D --defined-only prints only dynamic symbols the library itself defines, so set equality
// means no other name is exported. The wait is capped at 30000 ms.
TEST(VqExportsTable, ExactlyTheTenNamedExportsLeaveTheLibrary) {
  QProcess nm;
  nm.start("nm", {"-D", "--defined-only", kLibraryPath});
  ASSERT_TRUE(nm.waitForFinished(30000));
  std::set<std::string> names;
  for (const QByteArray& line : nm.readAllStandardOutput().split('\n')) {
    // simplified() collapses runs of spaces. For example, "0000000000001234 T Vq_Init" splits into
    // 3 fields, and f[2] is the name; blank lines are skipped.
    QList<QByteArray> f = line.simplified().split(' ');
    if (f.size() == 3) names.insert(f[2].toStdString());
  }
  std::set<std::string> expected = {"Vq_Init", "Vq_Uninit", "Vq_CreateNewTask", "Vq_CreateContinuedTask",
                                    "Vq_StartTask", "Vq_StopTask", "Vq_QueryTaskInfo", "Vq_DeleteTask",
                                    "Vq_IsTempFileExist", "Vq_DeleteTempFile"};
  EXPECT_EQ(names, expected);
}

// This test has no fixture, so Init is never called. Task exports must refuse, while the temp-file
// exports still work.
TEST(VqExportsTable, BeforeInitTaskExportsAnswerNotInitializedAndTempFileExportsWork) {
  const VqApi& a = Api();
  ASSERT_TRUE(a.Init);
  QTemporaryDir tmp;
  std::u16string d = U(tmp.path() + "/");
  std::u16string target = U(tmp.path() + "/x.bin");
  int32_t id = 77;
  TVqTaskInfo info;
  // The 0x5A fill makes any write by a refused call show up in the later memcmp against this copy.
  std::memset(&info, 0x5A, sizeof info);
  const TVqTaskInfo before = info;
  struct Row {
    const char* name;
    std::function<TVqResult()> call;
  } rows[] = {
      {"create", [&] { return a.CreateNewTask(kUrl.c_str(), nullptr, d.c_str(), u"x.bin", &id); }},
      {"continue", [&] { return a.CreateContinuedTask(kUrl.c_str(), nullptr, d.c_str(), u"x.bin", &id); }},
      {"start", [&] { return a.StartTask(1); }},
      {"stop", [&] { return a.StopTask(1); }},
      {"query", [&] { return a.QueryTaskInfo(1, &info); }},
      {"query nil", [&] { return a.QueryTaskInfo(1, nullptr); }},
      {"delete", [&] { return a.DeleteTask(1); }},
  };
  // This includes the query with a null record, which also gets VQ_NOT_INITIALIZED. id staying 77
  // and info matching its copy show that refused calls write nothing through their out pointers.
  for (const Row& row : rows) EXPECT_EQ(row.call(), VQ_NOT_INITIALIZED) << row.name;
  EXPECT_EQ(id, 77);
  EXPECT_EQ(std::memcmp(&info, &before, sizeof info), 0);

  // The temp-file exports take the target path and look at target + ".vqd". A return of 0 from
  // DeleteTempFile means the data file was there.
  qztest::WriteFile(tmp.path() + "/x.bin.vqd", "data");
  EXPECT_EQ(a.IsTempFileExist(target.c_str()), QzTrue);
  EXPECT_EQ(a.DeleteTempFile(target.c_str()), 0);
  EXPECT_EQ(a.IsTempFileExist(target.c_str()), QzFalse);
}

// The host program of the kill test also reports what the library does in a process without Qt application.
TEST(VqExportsTable, WithoutQtApplicationInitCreatesNoTaskManager) {
  QTemporaryDir tmp;
  QProcess host;
  // The helper runs with "noapp" and the folder, and prints one line of results. The whole line is
  // compared, and the folder must still be empty afterwards, so nothing may be written there.
  host.start(VQ_HOST_PATH, {"noapp", tmp.path() + "/"});
  ASSERT_TRUE(host.waitForFinished(30000));
  EXPECT_EQ(host.exitCode(), 0);
  EXPECT_EQ(host.readAllStandardOutput().trimmed().toStdString(), "create=1 start=1 istemp=0");
  EXPECT_TRUE(QDir(tmp.path()).isEmpty());
}

TEST_F(VqApiTest, CreateNewTaskChecksItsArgumentsAndRefusesWithoutSideEffects) {
  // "plain" is a file, so the row with "plain/sub/" cannot have its folder created.
  qztest::WriteFile(m_Dir + "plain", "x");
  struct Row {
    const char* label;
    std::u16string url;
    QString saveDir;  // relative to the temp folder
    QString fileName;
    bool nullId;
    TVqResult expected;
    QString madeFolder;  // folder that must exist afterwards ("" = none to check)
    QString absentFolder;  // folder that must not exist afterwards
  } rows[] = {
      {"empty url", u"", "a/", "f", false, VQ_BAD_ARGUMENT, "", "a"},
      {"empty save dir", kUrl, "", "f", false, VQ_BAD_ARGUMENT, "", ""},
      {"nil task id", kUrl, "b/", "f", true, VQ_BAD_ARGUMENT, "", "b"},
      {"vertical bar in save dir", kUrl, "c|d/", "f", false, VQ_BAD_SAVE_DIR, "", "c|d"},
      {"quote in save dir", kUrl, "c\"d/", "f", false, VQ_BAD_SAVE_DIR, "", "c\"d"},
      {"control character in save dir", kUrl, "c\x1f" "d/", "f", false, VQ_BAD_SAVE_DIR, "", "c\x1f" "d"},
      {"save dir that cannot be made", kUrl, "plain/sub/", "f", false, VQ_BAD_SAVE_DIR, "", ""},
      {"bad save dir wins over bad name", kUrl, "e>f/", "a:b", false, VQ_BAD_SAVE_DIR, "", "e>f"},
      {"colon in name, no folder made", kUrl, "g/h/", "a:b", false, VQ_BAD_FILE_NAME, "", "g"},
      {"missing levels are made", kUrl, "i/j/k/", "f.bin", false, VQ_OK, "i/j/k", ""},
      {"empty name accepted", kUrl, ".", "", false, VQ_OK, "", ""},
  };
  // Only rows expecting VQ_OK advance this counter, so the two accepted rows must get ids 1 and 2.
  // The final Create must get 3, because refused attempts, including the character loop, take no
  // id.
  int32_t expectedId = 1;
  for (const Row& row : rows) {
    // "." is the temp folder itself.
    QString saveDir = row.saveDir.isEmpty() ? QString() : row.saveDir == "." ? m_Dir : m_Dir + row.saveDir;
    std::u16string d = U(saveDir), n = U(row.fileName);
    int32_t id = -7;
    EXPECT_EQ(Api().CreateNewTask(row.url.c_str(), nullptr, d.c_str(), n.c_str(), row.nullId ? nullptr : &id),
              row.expected)
        << row.label;
    if (row.expected == VQ_OK) {
      EXPECT_EQ(id, expectedId++) << row.label << ": refused creations consume no id";
    } else {
      EXPECT_EQ(id, -7) << row.label;
    }
    // The absentFolder checks show that validation happens before any folder is made. In the
    // "colon in name" row, "g" stays absent, so the file name is checked before "g/h/" is created.
    if (!row.madeFolder.isEmpty()) {
      EXPECT_TRUE(QFileInfo(m_Dir + row.madeFolder).isDir()) << row.label;
    }
    if (!row.absentFolder.isEmpty()) {
      EXPECT_FALSE(QFileInfo::exists(m_Dir + row.absentFolder)) << row.label;
    }
  }
  // Every character not allowed in a file name is refused.
  for (char16_t c : std::u16string(u"\"*/:<>?\\|\x01\x1f")) {
    std::u16string d = U(m_Dir), n = std::u16string(u"a") + c + u"b";
    int32_t id = -7;
    EXPECT_EQ(Api().CreateNewTask(kUrl.c_str(), nullptr, d.c_str(), n.c_str(), &id), VQ_BAD_FILE_NAME)
        << "character " << int(c);
  }
  EXPECT_EQ(Create("ok.bin"), expectedId);
}

// Trace: ids 1 and 2 are issued. Deleting 1 twice gives VQ_OK, then VQ_NO_SUCH_TASK. The next id
// is 3, so 1 is not reused. A second Init keeps task 2, and the next id is 4. Uninit then Init
// drops task 2 and restarts the ids at 1.
TEST_F(VqApiTest, IdsGrowFromOneAndAreNeverHandedOutAgain) {
  EXPECT_EQ(Create(), 1);
  EXPECT_EQ(Create(), 2);
  EXPECT_EQ(Api().DeleteTask(1), VQ_OK);
  EXPECT_EQ(Api().DeleteTask(1), VQ_NO_SUCH_TASK);
  EXPECT_EQ(Create(), 3);
  Api().Init();  // a second Init keeps the tasks and the ids
  TVqTaskInfo info{};
  EXPECT_EQ(Api().QueryTaskInfo(2, &info), VQ_OK);
  EXPECT_EQ(Create(), 4);
  Api().Uninit();
  Api().Init();
  EXPECT_EQ(Api().QueryTaskInfo(2, &info), VQ_NO_SUCH_TASK);
  EXPECT_EQ(Create(), 1);
}

TEST_F(VqApiTest, UnknownIdsAndIdleTasksGetTheirCodes) {
  int32_t id = Create("f.bin");
  // 0 and -1 lie below the first id, id + 1 was never issued, and INT32_MAX is the top of the
  // range. All four must get VQ_NO_SUCH_TASK from each export.
  for (int32_t unknown : {0, -1, id + 1, INT32_MAX}) {
    TVqTaskInfo info{};
    EXPECT_EQ(Api().StartTask(unknown), VQ_NO_SUCH_TASK) << unknown;
    EXPECT_EQ(Api().StopTask(unknown), VQ_NO_SUCH_TASK) << unknown;
    EXPECT_EQ(Api().QueryTaskInfo(unknown, &info), VQ_NO_SUCH_TASK) << unknown;
    EXPECT_EQ(Api().DeleteTask(unknown), VQ_NO_SUCH_TASK) << unknown;
  }
  // A known but idle task gets VQ_TASK_NOT_RUNNING from StopTask, which is a different code from
  // an unknown id.
  EXPECT_EQ(Api().StopTask(id), VQ_TASK_NOT_RUNNING);
  EXPECT_EQ(Api().DeleteTask(id), VQ_OK);
}

TEST_F(VqApiTest, QueryFillsTheRecordOrLeavesItUntouched) {
  TVqTaskInfo info;
  std::memset(&info, 0x5A, sizeof info);
  const TVqTaskInfo garbage = info;
  EXPECT_EQ(Api().QueryTaskInfo(99, nullptr), VQ_BAD_ARGUMENT);  // nil record is tested before the id
  EXPECT_EQ(Api().QueryTaskInfo(99, &info), VQ_NO_SUCH_TASK);
  // Both refusals left the 0x5A fill intact.
  EXPECT_EQ(std::memcmp(&info, &garbage, sizeof info), 0);

  int32_t unnamed = Create();
  ASSERT_EQ(Api().QueryTaskInfo(unnamed, &info), VQ_OK);
  EXPECT_EQ(info.State, vtsIdle);
  // Brace initialisation forbids narrowing, so this compiles only if FileSize converts to int64_t
  // without loss.
  EXPECT_EQ(int64_t{info.FileSize}, 0);
  EXPECT_EQ(int64_t{info.Downloaded}, 0);
  EXPECT_EQ(info.FileName[0], u'\0');

  int32_t named = Create(QString::fromUtf8("驱动.zip"));
  ASSERT_EQ(Api().QueryTaskInfo(named, &info), VQ_OK);
  EXPECT_EQ(std::u16string(info.FileName), u"驱动.zip");

  // A name longer than the field: 259 units and the NUL, nothing past the record.
  struct {
    // The canary sits right after the record and shares its 0x5A fill. Any write past the end of
    // FileName would change it.
    TVqTaskInfo info;
    unsigned char canary[16];
  } guarded;
  std::memset(&guarded, 0x5A, sizeof guarded);
  // A 300-unit name is longer than the record's field, so the query must cut it down, as checked
  // below.
  int32_t longName = Create(QString(300, u'n'));
  ASSERT_EQ(Api().QueryTaskInfo(longName, &guarded.info), VQ_OK);
  EXPECT_EQ(std::u16string(guarded.info.FileName), std::u16string(259, u'n'));
  for (unsigned char c : guarded.canary) EXPECT_EQ(c, 0x5A);
}

// Unlike CreateNewTask, an empty file name is refused here. A missing ".vqd" data file is refused
// at creation, and a missing resume file only at start.
TEST_F(VqApiTest, ContinuedTaskNeedsNameAndDataFileAndItsResumeFileAtStart) {
  std::u16string d = U(m_Dir);
  int32_t id = -7;
  EXPECT_EQ(Api().CreateContinuedTask(kUrl.c_str(), nullptr, d.c_str(), u"", &id), VQ_BAD_ARGUMENT);
  EXPECT_EQ(Api().CreateContinuedTask(u"", nullptr, d.c_str(), u"f.bin", &id), VQ_BAD_ARGUMENT);
  EXPECT_EQ(Api().CreateContinuedTask(kUrl.c_str(), nullptr, u"", u"f.bin", &id), VQ_BAD_ARGUMENT);
  EXPECT_EQ(Api().CreateContinuedTask(kUrl.c_str(), nullptr, d.c_str(), u"f.bin", nullptr), VQ_BAD_ARGUMENT);
  EXPECT_EQ(Api().CreateContinuedTask(kUrl.c_str(), nullptr, d.c_str(), u"f.bin", &id), VQ_TEMP_FILE_MISSING);
  EXPECT_EQ(id, -7);

  qztest::WriteFile(m_Dir + "f.bin.vqd", "partial");
  ASSERT_EQ(Api().CreateContinuedTask(kUrl.c_str(), nullptr, d.c_str(), u"f.bin", &id), VQ_OK);
  // This is 1 because SetUp began with a fresh Init and the five refused calls above consumed no
  // id.
  EXPECT_EQ(id, 1);
  TVqTaskInfo info{};
  ASSERT_EQ(Api().QueryTaskInfo(id, &info), VQ_OK);
  EXPECT_EQ(info.State, vtsIdle);
  // No resume file beside the data file: the start is refused and the task has failed.
  EXPECT_EQ(Api().StartTask(id), VQ_TEMP_FILE_MISSING);
  ASSERT_EQ(Api().QueryTaskInfo(id, &info), VQ_OK);
  EXPECT_EQ(info.State, vtsFailed);
  // The failed start leaves the task failed but not running, so StopTask gets VQ_TASK_NOT_RUNNING.
  EXPECT_EQ(Api().StopTask(id), VQ_TASK_NOT_RUNNING);
}

// In the table, exists follows only the ".vqd" data file. deleted is 0 when the data file was
// there and -1 otherwise. Yet both files must be gone after every row, even when only the
// ".vqd.cfg" resume file existed.
TEST_F(VqApiTest, TempFileExportsDeleteDataAndResumeFiles) {
  struct Row {
    const char* label;
    bool data, cfg;
    TQzBool exists;
    int32_t deleted;
  } rows[] = {
      {"both", true, true, QzTrue, 0},
      {"only the resume file", false, true, QzFalse, -1},
      {"only the data file", true, false, QzTrue, 0},
      {"neither", false, false, QzFalse, -1},
  };
  for (const Row& row : rows) {
    // Each row reuses the same target and starts clean only because the previous row's
    // DeleteTempFile removed both files.
    QString target = m_Dir + "t.bin";
    if (row.data) qztest::WriteFile(target + ".vqd", "d");
    if (row.cfg) qztest::WriteFile(target + ".vqd.cfg", "[PART_1]\n");
    std::u16string t = U(target);
    EXPECT_EQ(Api().IsTempFileExist(t.c_str()), row.exists) << row.label;
    EXPECT_EQ(Api().DeleteTempFile(t.c_str()), row.deleted) << row.label;
    EXPECT_FALSE(QFile::exists(target + ".vqd")) << row.label;
    EXPECT_FALSE(QFile::exists(target + ".vqd.cfg")) << row.label;
  }
}

}  // namespace
