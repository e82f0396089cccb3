#pragma once
// The store pages' preview requests (MusicPlay, MusicStop). Each is numbered by the player as it arrives
// and then runs on a short-lived worker of its own, so a web address that takes seconds to open never
// holds the page, and the latest request to arrive wins whichever worker runs first. End refuses further requests
// and waits until the running ones have ended, so no request outlives the player: the start-up ends the
// requests before it releases the player. The wait is bounded by the player's own bounds on opening.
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

  // The address goes to the player as it is (UTF-8); the player plays only http and https addresses.
  void Play(const QString& Url);
  void Stop();
  // Refuses further requests and waits for those running.
  void End();
  // Requests running now.
  int Running() const;

 private:
  void Run(std::function<void(TMusicPlayer&, std::uint64_t Ticket)> Work);

  std::function<TMusicPlayer&()> m_Player;
  mutable std::mutex m_Lock;
  std::condition_variable m_Idle;
  int m_Running = 0;
  bool m_Ended = false;
};

// The process-wide requests over MusicPlayer(), made by the first call; EndMusicRequests ends and frees
// them (a later call makes new ones, which only the next EndMusicRequests ends).
TMusicRequests& MusicRequests();
void EndMusicRequests();

}  // namespace phonemanager
