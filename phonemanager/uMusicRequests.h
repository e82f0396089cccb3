#pragma once
// The store pages' preview requests (MusicPlay, MusicStop). Each is numbered by the player as it arrives
// (which tells an address still opening that it was overtaken) and then runs on a short-lived worker, so a
// web address that takes seconds to open never holds the page. There is at most one worker: a request
// that arrives while it runs replaces the one still waiting (which lost to it anyway), and the worker takes
// the latest when it is done, so a page that asks thousands of times against a silent server leaves one
// thread and at most one address opening. End refuses further requests and waits until the worker has
// run what was asked before, so no request outlives the player: the start-up ends the requests
// before it releases the player. The wait is bounded by the player's own bounds on opening.
//
// Any thread.

#include <QString>

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>

namespace phonemanager {

class TMusicPlayer;

class TMusicRequests {
 public:
  // Player is asked, on the caller's thread, for the player to use; it must stay valid until End has
  // returned.
  explicit TMusicRequests(std::function<TMusicPlayer&()> Player) : m_Player(std::move(Player)) {}
  // Ends the requests (see End).
  ~TMusicRequests();

  TMusicRequests(const TMusicRequests&) = delete;
  TMusicRequests& operator=(const TMusicRequests&) = delete;

  // The address goes to the player as it is (UTF-8); the player plays only what the store's rule accepts
  // (qz::IsSecureWebUrl: https, or http to this machine).
  void Play(const QString& Url);
  void Stop();
  // Refuses further requests and waits for the worker to end.
  void End();
  // Workers running now: 0 or 1.
  int Running() const;

 private:
  using TWork = std::function<void(TMusicPlayer&)>;
  void Run(const std::function<void(TMusicPlayer&, std::uint64_t Ticket)>& Work);
  // The worker: runs the waiting request until none is left.
  void Drain(TMusicPlayer& Player);

  std::function<TMusicPlayer&()> m_Player;
  mutable std::mutex m_Lock;
  std::condition_variable m_Idle;
  TWork m_Waiting;  // the latest request not yet taken by the worker
  bool m_Running = false;
  bool m_Ended = false;
};

// The process-wide requests over MusicPlayer(), made by the first call; EndMusicRequests ends and frees
// them (a later call makes new ones, which only the next EndMusicRequests ends).
TMusicRequests& MusicRequests();
void EndMusicRequests();

}  // namespace phonemanager
