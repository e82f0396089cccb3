// PmManyDownloads [calls] [seconds]: what a store page that asks for very many downloads costs the phone
// manager. The real download window (offscreen, its list shown) is asked for `calls` downloads
// (default 20000), 50 per turn of the event loop as a page's script loop would reach it, each to a port
// that listens but never accepts; then the program runs on for `seconds` (default 60) while the probes
// wait. Throughout, a click on the window's "应用" tab is posted every 200 ms and the time until it is
// handled is measured. At the end the window is destroyed (which saves the list) and the saved list is
// counted. Prints the figures and whether the goals hold: every click handled within a second, the list
// saved with every row. Runs in a private home below a temporary folder.
#include "ShellFolders.h"
#include "fmDown.h"
#include "uConfig.h"
#include "uControls.h"
#include "uStartup.h"
#include "uStyleBook.h"

#include <QApplication>
#include <QDomDocument>
#include <QElapsedTimer>
#include <QFile>
#include <QMouseEvent>
#include <QTemporaryDir>
#include <QTimer>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <vector>

using namespace phonemanager;

namespace {

// A loopback port that listens with the smallest backlog and never accepts: connections beyond the
// backlog are never answered.
int SilentPort(int& Fd) {
  Fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (Fd < 0 || ::bind(Fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(Fd, 0) != 0) return 0;
  socklen_t length = sizeof address;
  ::getsockname(Fd, reinterpret_cast<sockaddr*>(&address), &length);
  return ntohs(address.sin_port);
}

QString Link(int Index, int Port) {
  const QByteArray fields =
      QStringLiteral("1|res%1|App %1|http://127.0.0.1:%2/app%1.apk").arg(Index).arg(Port).toLatin1();
  return QStringLiteral("Qzdl://") + QString::fromLatin1(fields.toBase64());
}

long PeakRssKb() {
  rusage usage{};
  ::getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss;
}

long RssKb() {
  QFile status(QStringLiteral("/proc/self/status"));
  if (!status.open(QIODevice::ReadOnly)) return -1;
  for (const QByteArray& line : status.readAll().split('\n'))
    if (line.startsWith("VmRSS:")) return line.mid(6).trimmed().split(' ').value(0).toLong();
  return -1;
}

struct TLatencies {
  std::vector<double> Ms;
  double Max() const { return Ms.empty() ? 0 : *std::max_element(Ms.begin(), Ms.end()); }
  double Median() const {
    if (Ms.empty()) return 0;
    std::vector<double> sorted = Ms;
    std::sort(sorted.begin(), sorted.end());
    return sorted[sorted.size() / 2];
  }
};

}  // namespace

int main(int argc, char** argv) {
  const int calls = argc > 1 ? std::atoi(argv[1]) : 20000;
  const int seconds = argc > 2 ? std::atoi(argv[2]) : 60;
  if (calls <= 0 || seconds < 0) {
    std::fprintf(stderr, "usage: PmManyDownloads [calls] [seconds]\n");
    return 2;
  }
  QTemporaryDir home;
  if (!home.isValid()) return 2;
  for (const char* name : {"HOME", "XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME", "XDG_RUNTIME_DIR"}) {
    const QString folder = home.path() + QLatin1Char('/') + QLatin1String(name);
    ::mkdir(QFile::encodeName(folder).constData(), 0700);
    ::setenv(name, QFile::encodeName(folder).constData(), 1);
  }
  if (!std::getenv("QT_QPA_PLATFORM")) ::setenv("QT_QPA_PLATFORM", "offscreen", 1);

  QApplication app(argc, argv);
  std::optional<TPhoneManagerProcess> objects;
  objects.emplace();
  int listener = -1;
  const int port = SilentPort(listener);
  if (port == 0) return 2;
  Config().SetDownloadPath(home.path() + QStringLiteral("/dl"));

  qz::TStyleBook book;
  TDownloadActions actions;
  actions.SendToPhone = [](uint8_t, const QList<QByteArray>&) {};
  auto form = std::make_unique<TDownloadForm>(book, actions);
  form->LoadList();  // the list file it saves at the end
  form->show();
  const long rssStart = RssKb();
  auto* tab = form->findChild<qz::TStateButton*>(QStringLiteral("MeuBtnApp"));
  if (!tab) return 2;

  // A click on "应用" every 200 ms; it is handled when the tab shows pressed.
  TLatencies whileAsking, afterwards;
  bool asking = true;
  QElapsedTimer sinceClick;
  bool clickPending = false;
  QTimer clicker;
  clicker.setInterval(200);
  QObject::connect(&clicker, &QTimer::timeout, [&] {
    if (clickPending) return;
    for (qz::TStateButton* other : form->findChildren<qz::TStateButton*>()) other->setChecked(false);
    const QPointF centre(tab->width() / 2.0, tab->height() / 2.0);
    QApplication::postEvent(tab, new QMouseEvent(QEvent::MouseButtonPress, centre, tab->mapToGlobal(centre),
                                                 Qt::LeftButton, Qt::LeftButton, Qt::NoModifier));
    QApplication::postEvent(tab, new QMouseEvent(QEvent::MouseButtonRelease, centre, tab->mapToGlobal(centre),
                                                 Qt::LeftButton, Qt::NoButton, Qt::NoModifier));
    sinceClick.start();
    clickPending = true;
  });
  QObject::connect(tab, &QAbstractButton::clicked, [&] {
    if (!clickPending) return;
    clickPending = false;
    (asking ? whileAsking : afterwards).Ms.push_back(sinceClick.nsecsElapsed() / 1e6);
  });
  clicker.start();

  QElapsedTimer clock;
  clock.start();
  int asked = 0;
  QTimer pager;
  QObject::connect(&pager, &QTimer::timeout, [&] {
    for (int i = 0; i < 50 && asked < calls; ++i) form->NewDownload(Link(++asked, port));
    if (asked < calls) return;
    pager.stop();
    asking = false;
    const long rss = RssKb();
    std::printf("asked %d downloads in %.1f s; rows %d, transferring %d, waiting %d; RSS %ld MiB (%.1f KiB a row)\n",
                asked, clock.elapsed() / 1000.0, form->DownloadingCount(), form->Lists().Slots().Active(),
                form->Lists().Slots().Waiting(), rss / 1024, static_cast<double>(rss - rssStart) / asked);
    QTimer::singleShot(seconds * 1000, &app, &QCoreApplication::quit);
  });
  pager.start(0);
  app.exec();
  clicker.stop();
  // A click still waiting when the loop ends counts with its age then: the saving below is not its wait.
  const double pendingMs = clickPending ? sinceClick.nsecsElapsed() / 1e6 : 0;
  const long rssEnd = RssKb();

  QElapsedTimer saving;
  saving.start();
  form.reset();  // pauses what runs and saves the list
  const double saveSeconds = saving.elapsed() / 1000.0;
  QDomDocument list;
  QFile file(qz::TShellFolders::DataPath() + QStringLiteral("DownloadList.xml"));
  int saved = -1;
  if (file.open(QIODevice::ReadOnly) && list.setContent(&file))
    saved = list.documentElement().firstChildElement(QStringLiteral("Download")).childNodes().count();
  objects.reset();
  ::close(listener);

  std::printf("clicks while asking: %zu, median %.1f ms, max %.1f ms\n", whileAsking.Ms.size(), whileAsking.Median(),
              whileAsking.Max());
  std::printf("clicks afterwards:   %zu, median %.1f ms, max %.1f ms\n", afterwards.Ms.size(), afterwards.Median(),
              afterwards.Max());
  if (clickPending) std::printf("a click still waiting at the end, for %.1f ms\n", pendingMs);
  std::printf("RSS at the end %ld MiB, peak %ld MiB\n", rssEnd / 1024, PeakRssKb() / 1024);
  std::printf("list saved in %.1f s with %d of %d rows\n", saveSeconds, saved, calls);
  const bool responsive = whileAsking.Max() < 1000 && afterwards.Max() < 1000 && pendingMs < 1000;
  std::printf("goal: every click within a second: %s\n", responsive ? "met" : "MISSED");
  std::printf("goal: the list saved with every row: %s\n", saved == calls ? "met" : "MISSED");
  return responsive && saved == calls ? 0 : 1;
}
