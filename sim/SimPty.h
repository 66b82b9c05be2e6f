// The simulator's pseudo-terminal and the symbolic link the computer opens.
//
// The link is the stable name: a hang-up closes the master side (the computer
// sees its reads and writes fail) and a new pseudo-terminal takes its place
// behind the same link. The same happens whenever the computer closes the
// port, because a port opened with TIOCEXCL stays exclusive after the close
// and could not be opened again by an ordinary user.
#pragma once

#include <string>

namespace zorvsim {

class SimPty {
 public:
  SimPty() = default;
  ~SimPty() { Close(); }
  SimPty(const SimPty&) = delete;
  SimPty& operator=(const SimPty&) = delete;

  // linkPath empty: a link of our own, /tmp/zs followed by five characters
  // (short, because some hosts keep only a few characters of a port name).
  bool Open(const std::string& linkPath, std::string* error);
  // A fresh pseudo-terminal behind the link; the old master is closed last.
  bool Renew(std::string* error);
  void Close();

  int Master() const { return master_; }
  const std::string& PtyPath() const { return ptyPath_; }
  const std::string& LinkPath() const { return linkPath_; }

 private:
  bool Create(int* master, std::string* path, std::string* error);
  bool PointLink(const std::string& target, std::string* error);

  int master_ = -1;
  std::string ptyPath_;
  std::string linkPath_;
};

}  // namespace zorvsim
