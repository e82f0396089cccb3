#pragma once
// THandsetUnitObserver: the phone manager's end of the device library's notifications and its source of the
// adb device list.
//
// Notifications: libHandsetUnit calls DeviceArrival and DeviceRemoveComplete on its own thread; they fire
// OnArrival or OnRemoveComplete right there, so those handlers must be safe off the main thread (the main
// window's only post a message). Set the events before the observer is registered with the library.
//
// Refresh: on the main thread, Refresh empties the list, sets Refreshing and starts a worker that waits
// the refresh delay (3 s), reads the devices through the adb binding (at most 8: the ready ones and those
// unauthorized or offline), clears Refreshing and hands the new list to the main thread, where DeviceList
// takes it and OnRefreshComplete fires. A Refresh while Refreshing is set does nothing.
//
// Poll: a phone turns ready when the user allows USB debugging on it, and no device event tells of that.
// So while the list holds a device that is not ready, the list is read again every poll delay (2 s) and
// handed over the same way, without emptying it first and without Refreshing; a Refresh drops the poll
// that waits or reads (its list never arrives) and takes over.
//
// Stop (also run by the destructor) wakes and joins every worker; after it no list is handed over and no
// event fires from a refresh or a poll.
//
// Threads: Refresh, Count, GetDevice, Stop and the setters on the main thread (the thread the observer
// was made on); Refreshing on any thread.

#include "AdbRelay.h"
#include "HandsetUnit.h"
#include "uDeviceInfo.h"

#include <QList>
#include <QObject>
#include <QString>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace phonemanager {

class THandsetUnitObserver : public QObject, public IHandsetUnitObserver {
  Q_OBJECT

 public:
  using TNotifyEvent = std::function<void(QObject* Sender)>;
  // Fills at most 8 records of a TDeviceListBlock and returns the count (the adb binding's ListedDevices).
  using TDeviceSource = std::function<int32_t(TListedHandsetUnit* Units)>;

  static constexpr std::chrono::milliseconds kRefreshDelay{3000};
  static constexpr std::chrono::milliseconds kPollDelay{2000};

  // Source defaults to AdbRelayInstance().ListedDevices; tests shorten Delay.
  explicit THandsetUnitObserver(std::chrono::milliseconds Delay = kRefreshDelay, TDeviceSource Source = {});
  // The delay of the refreshes started from now on (tests shorten the process-wide observer's).
  void SetDelay(std::chrono::milliseconds Delay) { m_Delay = Delay; }
  // The delay of the polls started from now on.
  void SetPollDelay(std::chrono::milliseconds Delay) { m_PollDelay = Delay; }
  // A poll waits or reads the list.
  bool Polling() const { return m_Poll != nullptr; }
  ~THandsetUnitObserver() override;

  THandsetUnitObserver(const THandsetUnitObserver&) = delete;
  THandsetUnitObserver& operator=(const THandsetUnitObserver&) = delete;

  // IHandsetUnitObserver. The counts exist for the interface only: the owner of the process-wide
  // objects frees the observer, never a Release.
  int32_t QZ_STDCALL QueryInterface(const void* Iid, void** Object) override;
  int32_t QZ_STDCALL AddRef() override;
  int32_t QZ_STDCALL Release() override;
  void DeviceArrival(int32_t, int32_t) override;
  void DeviceRemoveComplete(int32_t, int32_t) override;

  void Refresh();
  bool Refreshing() const { return m_Refreshing.load(); }
  int Count() const { return static_cast<int>(m_DeviceList.size()); }
  // Copies entry Index into Info when 0 <= Index < Count; otherwise Info stays as it is.
  void GetDevice(int Index, TDeviceInfo& Info) const;
  void Stop();

  void SetOnArrival(TNotifyEvent Event) { m_OnArrival = std::move(Event); }
  void SetOnRemoveComplete(TNotifyEvent Event) { m_OnRemoveComplete = std::move(Event); }
  void SetOnRefreshComplete(TNotifyEvent Event) { m_OnRefreshComplete = std::move(Event); }

 private:
  struct TWorker;

  // Starts a worker that reads the list after Delay; a poll leaves Refreshing alone. Null when none started.
  TWorker* StartWorker(std::chrono::milliseconds Delay, bool Poll);
  void RunWorker(TWorker& Worker, std::chrono::milliseconds Delay);
  // The end of a refresh or poll, on the worker: a refresh clears Refreshing; then List goes to the main
  // thread, and the worker waits until the main thread has taken or dropped it (or Stop came).
  void DoRefreshComplete(TWorker& Worker, QList<TDeviceInfo> List);
  // On the main thread: DeviceList takes List, OnRefreshComplete fires, and a poll follows while a device
  // is not ready.
  void TakeList(TWorker& Worker, QList<TDeviceInfo> List);
  void CancelPoll();
  void ReapFinishedWorkers();

  std::chrono::milliseconds m_Delay;      // main thread; each worker takes a copy
  std::chrono::milliseconds m_PollDelay{kPollDelay};
  TDeviceSource m_Source;
  std::atomic<int32_t> m_RefCount{0};
  std::atomic<bool> m_Refreshing{false};
  QList<TDeviceInfo> m_DeviceList;  // main thread
  TNotifyEvent m_OnArrival;
  TNotifyEvent m_OnRemoveComplete;
  TNotifyEvent m_OnRefreshComplete;

  std::mutex m_Lock;                // guards m_Stopping and each worker's Taken and Cancelled
  std::condition_variable m_Wake;   // Stop, a poll cancelled, or a hand-over done
  bool m_Stopping = false;
  std::vector<std::unique_ptr<TWorker>> m_Workers;  // main thread
  TWorker* m_Poll = nullptr;        // main thread: the poll that waits or reads, whose list is still to come
};

// The process-wide observer, made by the first call (on the main thread, after the application object);
// ReleaseHandsetUnitObserver stops and frees it. Remove it from the device library first.
THandsetUnitObserver& HandsetUnitObserver();
void ReleaseHandsetUnitObserver();

}  // namespace phonemanager
