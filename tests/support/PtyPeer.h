// A scripted device on the far side of a real pseudo-terminal.
//
// The port under test opens SlavePath(); the peer plays its script on the
// master side in a thread of its own: expect these bytes, answer those, stay
// silent, send a zero byte, stream, hang up. After the script (or during a
// Serve step) it answers by rules: whenever the unread input contains a
// trigger, the input up to it is consumed and the reply sent.
//
// In the Windows build, under wine, the master side is held on Linux by
// zorv-pty-relay, which links the slave side into the wine prefix as a COM
// port; SlavePath() is then that port's name ("COM21").
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace zorvtest {

class PtyPeer {
 public:
  PtyPeer();
  ~PtyPeer();
  PtyPeer(const PtyPeer&) = delete;
  PtyPeer& operator=(const PtyPeer&) = delete;

  bool Ok() const { return Linked(); }
  const std::string& SlavePath() const { return slavePath_; }

  // Script steps, played in order once Start() is called.
  PtyPeer& Expect(const std::string& bytes, std::uint32_t timeoutMs = 5000);   // next bytes must equal
  PtyPeer& ExpectSomewhere(const std::string& bytes, std::uint32_t timeoutMs = 5000);  // skip until found
  PtyPeer& Send(const std::string& bytes);
  PtyPeer& SendZero() { return Send(std::string(1, '\0')); }
  PtyPeer& Pause(std::uint32_t ms);  // stay silent (input is still collected)
  // Sends chunk again and again every gapMs for durationMs.
  PtyPeer& Stream(const std::string& chunk, std::uint32_t durationMs, std::uint32_t gapMs = 5);
  PtyPeer& Serve(std::uint32_t durationMs);  // answer by the rules for a while
  PtyPeer& HangUp();                         // close the master side

  // Rules for Serve steps and for the time after the script; times < 0 means
  // without limit. Rules are tried in the order given.
  PtyPeer& On(const std::string& trigger, const std::string& reply, int times = -1);

  void Start();
  // Waits for the script to end (rules keep answering afterwards until the
  // peer is destroyed). True when every step passed.
  bool Finish(std::uint32_t timeoutMs = 15000);

  std::string Error() const;
  std::string Received() const;  // everything the port under test wrote
  std::size_t RuleHits(std::size_t ruleIndex) const;

  // What the platform's ports are like, for the tests that open other names
  // than SlavePath().
  static const char* AbsentPortName();  // a port name nothing is behind
  static const char* NotAPortName();    // a device that is no serial port
  // Whether a port held open refuses a second open. wine opens a serial
  // device again however it was opened before, so there it does not.
  static bool SecondOpenRefused();
  // Whether a read on a line the peer hung up fails. Under wine it ends
  // like a read of a silent line (only writes fail), so the cases that
  // rest on the failing read cannot be seen there.
  static bool HangUpFailsReads();

 private:
  enum class Kind { Expect, ExpectSomewhere, Send, Pause, Stream, Serve, HangUp };
  struct Step {
    Kind kind;
    std::string bytes;
    std::uint32_t ms = 0;
    std::uint32_t gapMs = 0;
  };
  struct Rule {
    std::string trigger;
    std::string reply;
    int times;
    std::size_t hits = 0;
  };

  void Run();
  void ApplyRules();
  void Fail(const std::string& why);
  void Collect(const char* bytes, std::size_t size);  // what the port under test wrote

  // The platform's side (PtyPeerPosix.cpp, PtyPeerWin.cpp).
  void Link();                       // constructor: the terminal, and SlavePath()
  void Unlink();                     // destructor
  bool Linked() const { return master_ != kNoMaster; }
  void Pump(std::uint32_t sliceMs);  // collect input for up to sliceMs
  bool WriteAll(const std::string& bytes);
  void CloseMaster();                // hang up

  static constexpr std::intptr_t kNoMaster = -1;
  // The master side's descriptor (POSIX) or the relay's socket (Windows).
  std::intptr_t master_ = kNoMaster;
  std::intptr_t slaveKeep_ = kNoMaster;  // POSIX: the slave side, held open
  std::string fromRelay_;                // Windows: the relay's bytes, not yet a whole frame
  std::size_t relayDone_ = 0;            // Windows: the relay's reports of bytes put on the line
  std::string slavePath_;
  std::vector<Step> steps_;
  std::vector<Rule> rules_;
  std::thread thread_;
  std::atomic<bool> stop_{false};
  std::atomic<bool> done_{false};
  mutable std::mutex mu_;
  std::string received_;
  std::string unread_;
  std::string error_;
};

}  // namespace zorvtest
