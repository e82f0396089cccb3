#include "uHandsetUnitObserver.h"

#include "DeviceList.h"
#include "TextUtils.h"
#include "uAdbRelay.h"

#include <QLoggingCategory>

#include <algorithm>

namespace phonemanager {

Q_LOGGING_CATEGORY(lcObserver, "qz.phonemanager.observer", QtInfoMsg)

namespace {

constexpr int32_t kNoInterface = static_cast<int32_t>(0x80004002u);  // E_NOINTERFACE

QString FromFixed(std::u16string_view Text) {
  return QString::fromUtf16(Text.data(), static_cast<qsizetype>(Text.size()));
}

}  // namespace

struct THandsetUnitObserver::TWorker {
  std::thread Thread;
  std::atomic<bool> Finished{false};
  bool Poll = false;
  bool Taken = false;      // the main thread has taken or dropped the list; under m_Lock
  bool Cancelled = false;  // a poll a refresh took over: its list is dropped; under m_Lock
};

THandsetUnitObserver::THandsetUnitObserver(std::chrono::milliseconds Delay, TDeviceSource Source)
    : m_Delay(Delay), m_Source(std::move(Source)) {
  if (!m_Source) m_Source = [](TListedHandsetUnit* Units) { return qz::AdbRelayInstance().ListedDevices(Units); };
}

THandsetUnitObserver::~THandsetUnitObserver() { Stop(); }

int32_t THandsetUnitObserver::QueryInterface(const void*, void** Object) {
  if (Object) *Object = nullptr;
  return kNoInterface;
}

int32_t THandsetUnitObserver::AddRef() { return ++m_RefCount; }
int32_t THandsetUnitObserver::Release() { return --m_RefCount; }

void THandsetUnitObserver::DeviceArrival(int32_t, int32_t) {
  if (m_OnArrival) m_OnArrival(this);
}

void THandsetUnitObserver::DeviceRemoveComplete(int32_t, int32_t) {
  if (m_OnRemoveComplete) m_OnRemoveComplete(this);
}

void THandsetUnitObserver::Refresh() {
  if (m_Refreshing.load()) return;
  {
    std::lock_guard Guard(m_Lock);
    if (m_Stopping) return;
  }
  // The refresh reads later than the poll would, after a device change the poll may have missed.
  CancelPoll();
  ReapFinishedWorkers();
  m_Refreshing = true;
  m_DeviceList.clear();
  if (!StartWorker(m_Delay, false)) m_Refreshing = false;
}

void THandsetUnitObserver::GetDevice(int Index, TDeviceInfo& Info) const {
  if (Index >= 0 && Index < Count()) Info = m_DeviceList.at(Index);
}

void THandsetUnitObserver::Stop() {
  {
    std::lock_guard Guard(m_Lock);
    m_Stopping = true;
  }
  m_Wake.notify_all();
  for (const auto& Worker : m_Workers)
    if (Worker->Thread.joinable()) Worker->Thread.join();
  m_Workers.clear();
  m_Poll = nullptr;
  m_Refreshing = false;
}

THandsetUnitObserver::TWorker* THandsetUnitObserver::StartWorker(std::chrono::milliseconds Delay, bool Poll) {
  auto Worker = std::make_unique<TWorker>();
  Worker->Poll = Poll;
  TWorker& Started = *Worker;
  try {
    Worker->Thread = std::thread([this, &Started, Delay] { RunWorker(Started, Delay); });
  } catch (const std::system_error& Error) {
    qCWarning(lcObserver) << "cannot start the device refresh:" << Error.what();
    return nullptr;
  }
  m_Workers.push_back(std::move(Worker));
  return &Started;
}

void THandsetUnitObserver::CancelPoll() {
  if (!m_Poll) return;
  {
    std::lock_guard Guard(m_Lock);
    m_Poll->Cancelled = true;
  }
  m_Wake.notify_all();
  m_Poll = nullptr;
}

void THandsetUnitObserver::RunWorker(TWorker& Worker, std::chrono::milliseconds Delay) {
  {
    std::unique_lock Guard(m_Lock);
    if (m_Wake.wait_for(Guard, Delay, [this, &Worker] { return m_Stopping || Worker.Cancelled; })) {
      Worker.Finished = true;
      return;
    }
  }
  TDeviceListBlock<TListedHandsetUnit> Block;
  int32_t Answered = 0;
  try {
    Answered = m_Source(Block.First());
  } catch (const std::exception& Error) {
    qCWarning(lcObserver) << "reading the devices failed:" << Error.what();
  }
  QList<TDeviceInfo> List;
  const int Readable = TDeviceListBlock<TListedHandsetUnit>::Readable(Answered);
  for (int i = 0; i < Readable; ++i) {
    const TListedHandsetUnit& Unit = Block.Items[i];
    List.append({FromFixed(qz::FixedText(Unit.Serial)), FromFixed(qz::FixedText(Unit.Model)), Unit.State == adbDeviceReady});
  }
  DoRefreshComplete(Worker, std::move(List));
  Worker.Finished = true;
}

void THandsetUnitObserver::DoRefreshComplete(TWorker& Worker, QList<TDeviceInfo> List) {
  if (!Worker.Poll) m_Refreshing = false;
  // Queued to the observer's own thread: Qt drops the call if the observer is destroyed first, and after
  // Stop it does nothing.
  QMetaObject::invokeMethod(
      this, [this, &Worker, List = std::move(List)]() mutable { TakeList(Worker, std::move(List)); },
      Qt::QueuedConnection);
  // Bounded by Stop, which every owner runs before the observer goes.
  std::unique_lock Guard(m_Lock);
  m_Wake.wait(Guard, [this, &Worker] { return Worker.Taken || m_Stopping; });
}

void THandsetUnitObserver::TakeList(TWorker& Worker, QList<TDeviceInfo> List) {
  bool Cancelled = false;
  {
    std::lock_guard Guard(m_Lock);
    if (m_Stopping) return;
    Cancelled = Worker.Cancelled;
    if (Cancelled) Worker.Taken = true;
  }
  if (Cancelled) {
    m_Wake.notify_all();
    return;
  }
  if (m_Poll == &Worker) m_Poll = nullptr;
  m_DeviceList = std::move(List);
  const bool Waiting = std::any_of(m_DeviceList.begin(), m_DeviceList.end(), [](const TDeviceInfo& D) { return !D.Ready; });
  if (m_OnRefreshComplete) m_OnRefreshComplete(this);
  {
    // A handler that ran Stop has let the worker go already, and its record with it.
    std::lock_guard Guard(m_Lock);
    if (m_Stopping) return;
    Worker.Taken = true;
  }
  m_Wake.notify_all();
  // A refresh begun meanwhile (by the handler, or between the worker's end and now) reads for itself.
  if (Waiting && !m_Refreshing.load() && !m_Poll) {
    ReapFinishedWorkers();
    m_Poll = StartWorker(m_PollDelay, true);
  }
}

void THandsetUnitObserver::ReapFinishedWorkers() {
  std::erase_if(m_Workers, [](const std::unique_ptr<TWorker>& Worker) {
    if (!Worker->Finished.load()) return false;
    Worker->Thread.join();
    return true;
  });
}

namespace {
THandsetUnitObserver* g_Observer = nullptr;  // released by the owner of the process-wide objects
}

THandsetUnitObserver& HandsetUnitObserver() {
  if (!g_Observer) {
    g_Observer = new THandsetUnitObserver();
    g_Observer->AddRef();  // the accessor's reference
  }
  return *g_Observer;
}

void ReleaseHandsetUnitObserver() {
  delete g_Observer;  // the destructor stops and joins the refresh workers
  g_Observer = nullptr;
}

}  // namespace phonemanager
