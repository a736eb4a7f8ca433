// Test helpers for the transport: temporary directories, child processes,
// the scriptable Python peer and its capture files. Loopback only.
#ifndef DULP_TESTS_NET_NETPEER_H
#define DULP_TESTS_NET_NETPEER_H

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/TimeBounds.h"

namespace nettest {

inline uint32_t Loopback() { return htonl(INADDR_LOOPBACK); }

#ifdef DULP_TESTS_DIR
inline std::string PeerScriptPath() { return std::string(DULP_TESTS_DIR) + "/peers/peer.py"; }
#else
inline std::string PeerScriptPath() { return "tests/peers/peer.py"; }
#endif

class TempDir {
 public:
  TempDir() {
    char pattern[] = "/tmp/dulp-net-XXXXXX";
    const char *made = mkdtemp(pattern);
    path_ = made != nullptr ? made : "";
  }
  ~TempDir() {
    std::error_code ignored;
    if (!path_.empty()) std::filesystem::remove_all(path_, ignored);
  }
  TempDir(const TempDir &) = delete;
  TempDir &operator=(const TempDir &) = delete;
  const std::string &path() const { return path_; }
  std::string File(const std::string &name) const { return path_ + "/" + name; }
  void Write(const std::string &name, const std::string &text) const {
    std::ofstream out(File(name), std::ios::binary);
    out << text;
  }

 private:
  std::string path_;
};

inline std::string ReadFile(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream all;
  all << in.rdbuf();
  return all.str();
}

inline bool IsExecutable(const std::string &path) { return access(path.c_str(), X_OK) == 0; }

// A free loopback TCP port (bound, read and released).
inline int FreePort() {
  int s = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = Loopback();
  bind(s, reinterpret_cast<sockaddr *>(&a), sizeof a);
  socklen_t len = sizeof a;
  getsockname(s, reinterpret_cast<sockaddr *>(&a), &len);
  close(s);
  return ntohs(a.sin_port);
}

// True once something accepts on 127.0.0.1:port, trying for up to timeoutMs.
inline bool WaitForPort(int port, int timeoutMs) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  while (std::chrono::steady_clock::now() < deadline) {
    int s = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = Loopback();
    a.sin_port = htons(static_cast<uint16_t>(port));
    bool ok = connect(s, reinterpret_cast<sockaddr *>(&a), sizeof a) == 0;
    close(s);
    if (ok) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return false;
}

// A child process with its output in a file; stopped (TERM, then KILL) at
// the end of its scope.
class ChildProcess {
 public:
  ChildProcess() = default;
  ~ChildProcess() { Stop(); }
  ChildProcess(const ChildProcess &) = delete;
  ChildProcess &operator=(const ChildProcess &) = delete;

  // Starts argv; stdout goes to a pipe readable with ReadLine when
  // pipeStdout, otherwise with stderr to outputFile.
  bool Start(const std::vector<std::string> &argv, const std::string &outputFile,
             bool pipeStdout = false) {
    int fds[2] = {-1, -1};
    if (pipeStdout && pipe2(fds, O_CLOEXEC) != 0) return false;
    pid_ = fork();
    if (pid_ < 0) return false;
    if (pid_ == 0) {
      setpgid(0, 0);
      int out = open(outputFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      if (out >= 0) {
        dup2(out, 2);
        dup2(out, 1);
      }
      if (pipeStdout) dup2(fds[1], 1);
      int devnull = open("/dev/null", O_RDONLY);
      if (devnull >= 0) dup2(devnull, 0);
      std::vector<char *> args;
      for (const std::string &a : argv) args.push_back(const_cast<char *>(a.c_str()));
      args.push_back(nullptr);
      execvp(args[0], args.data());
      _exit(127);
    }
    if (pipeStdout) {
      close(fds[1]);
      out_ = fds[0];
    }
    return true;
  }

  // One line of the child's stdout, waiting up to timeoutMs in all.
  bool ReadLine(std::string *line, int timeoutMs) {
    line->clear();
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (std::chrono::steady_clock::now() < deadline) {
      pollfd p{out_, POLLIN, 0};
      if (poll(&p, 1, 100) <= 0) continue;
      char c;
      if (read(out_, &c, 1) != 1) return false;
      if (c == '\n') return true;
      *line += c;
    }
    return false;
  }

  bool Running() {
    if (pid_ <= 0) return false;
    int status;
    return waitpid(pid_, &status, WNOHANG) == 0;
  }

  void Stop() {
    if (pid_ > 0) {
      kill(-pid_, SIGTERM);
      kill(pid_, SIGTERM);
      for (int i = 0; i < 40; ++i) {
        int status;
        if (waitpid(pid_, &status, WNOHANG) != 0) {
          pid_ = -1;
          break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
      }
      if (pid_ > 0) {
        kill(-pid_, SIGKILL);
        kill(pid_, SIGKILL);
        int status;
        waitpid(pid_, &status, 0);
        pid_ = -1;
      }
    }
    if (out_ >= 0) {
      close(out_);
      out_ = -1;
    }
  }

  pid_t pid() const { return pid_; }

 private:
  pid_t pid_ = -1;
  int out_ = -1;
};

// What one connection of the Python peer received and did.
struct PeerCapture {
  bool found = false;
  std::string received;
  std::vector<std::string> events;
  bool HasEvent(const std::string &prefix) const {
    for (const std::string &e : events)
      if (e.compare(0, prefix.size(), prefix) == 0) return true;
    return false;
  }
  std::string Event(const std::string &prefix) const {
    for (const std::string &e : events)
      if (e.compare(0, prefix.size(), prefix) == 0) return e;
    return "";
  }
};

// Reads a JSON string starting at text[pos] == '"'; pos ends after it.
inline std::string ParseJsonString(const std::string &text, size_t &pos) {
  std::string out;
  ++pos;
  while (pos < text.size() && text[pos] != '"') {
    char c = text[pos++];
    if (c != '\\') {
      out += c;
      continue;
    }
    char e = text[pos++];
    switch (e) {
      case 'n': out += '\n'; break;
      case 'r': out += '\r'; break;
      case 't': out += '\t'; break;
      case 'b': out += '\b'; break;
      case 'f': out += '\f'; break;
      case 'u': {
        unsigned v = static_cast<unsigned>(std::stoul(text.substr(pos, 4), nullptr, 16));
        pos += 4;
        out += static_cast<char>(v & 0xFF);  // the peer writes Latin-1 texts
        break;
      }
      default: out += e; break;
    }
  }
  ++pos;
  return out;
}

inline std::string FromHex(const std::string &hex) {
  std::string out;
  for (size_t i = 0; i + 1 < hex.size(); i += 2)
    out += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
  return out;
}

inline std::string ToHex(const std::string &bytes) {
  static const char digits[] = "0123456789abcdef";
  std::string out;
  for (unsigned char c : bytes) {
    out += digits[c >> 4];
    out += digits[c & 15];
  }
  return out;
}

// The system's python3 (the package list installs it) starts in a tenth of
// the time of a wrapper found earlier on PATH.
inline std::string PythonInterpreter() {
  return IsExecutable("/usr/bin/python3") ? "/usr/bin/python3" : "python3";
}

// The scriptable peer of tests/peers, one process per test.
class PythonPeer {
 public:
  // mode: tcp, proxy, tls, hold, http or https. scriptJson: {"connections": [...]}
  // ({"routes": {...}} in the http modes) or empty for the mode's default. The
  // peer lives until Stop or the end of this object's scope; a positive
  // lifetimeSeconds ends it sooner.
  bool Start(const std::string &mode, const std::string &scriptJson = "",
             double lifetimeSeconds = 0) {
    std::vector<std::string> argv = {PythonInterpreter(), PeerScriptPath(), mode, "--capture", dir_.path()};
    if (lifetimeSeconds > 0) {
      argv.push_back("--lifetime");
      argv.push_back(std::to_string(lifetimeSeconds));
    }
    if (!scriptJson.empty()) {
      dir_.Write("script.json", scriptJson);
      argv.push_back("--script");
      argv.push_back(dir_.File("script.json"));
    }
    if (!process_.Start(argv, dir_.File("peer.log"), true)) return false;
    std::string line;
    // A wait for an event: generous, so a loaded machine cannot fail it.
    if (!process_.ReadLine(&line, timebounds::kEventMs) || line.compare(0, 5, "PORT ") != 0) {
      return false;
    }
    port_ = std::atoi(line.c_str() + 5);
    return port_ > 0;
  }

  int port() const { return port_; }
  std::string Log() const { return ReadFile(dir_.File("peer.log")); }
  // Where the peer writes its captures.
  const TempDir &dir() const { return dir_; }

  // The capture of connection index, waiting up to timeoutMs for it.
  PeerCapture Capture(int index, int timeoutMs = timebounds::kEventMs) const {
    PeerCapture capture;
    std::string path = dir_.File("conn" + std::to_string(index) + ".json");
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (access(path.c_str(), R_OK) != 0) {
      if (std::chrono::steady_clock::now() >= deadline) return capture;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    std::string text = ReadFile(path);
    capture.found = true;
    size_t pos = text.find("\"received\"");
    if (pos != std::string::npos) {
      pos = text.find('"', pos + 10);
      capture.received = FromHex(ParseJsonString(text, pos));
    }
    pos = text.find("\"events\"");
    if (pos != std::string::npos) {
      size_t end = text.find(']', pos);
      pos = text.find('"', pos + 8);
      while (pos != std::string::npos && pos < end) {
        capture.events.push_back(ParseJsonString(text, pos));
        end = text.find(']', pos);
        pos = text.find('"', pos);
      }
    }
    return capture;
  }

  // Connections the peer has accepted so far.
  int Accepts() const { return std::atoi(ReadFile(dir_.File("accepts")).c_str()); }

  // Lets a script that waits at {"waitfor": name} go on.
  void Release(const std::string &name) const { dir_.Write(name, ""); }

  void Stop() { process_.Stop(); }

 private:
  TempDir dir_;
  ChildProcess process_;
  int port_ = 0;
};

// Quotes a text as a JSON string; bytes above 0x7F stay Latin-1 characters.
inline std::string Json(const std::string &text) {
  std::string out = "\"";
  for (unsigned char c : text) {
    if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c < 0x20 || c >= 0x7F) {
      char esc[8];
      std::snprintf(esc, sizeof esc, "\\u%04x", c);
      out += esc;
    } else {
      out += static_cast<char>(c);
    }
  }
  return out + "\"";
}

// The header line `name` ("Cookie") of a raw request, without its line
// end; "" when the request has none.
inline std::string HeaderLine(const std::string &request, const std::string &name) {
  const size_t start = request.find("\r\n" + name + ":");
  if (start == std::string::npos) return "";
  const size_t end = request.find("\r\n", start + 2);
  return request.substr(start + 2, end == std::string::npos ? std::string::npos : end - start - 2);
}

// A self-signed certificate and key in dir (cert.pem, key.pem).
inline bool MakeCertificate(const TempDir &dir) {
  std::string command = "openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj /CN=127.0.0.1 "
                        "-keyout " + dir.File("key.pem") + " -out " + dir.File("cert.pem") +
                        " >/dev/null 2>&1";
  return std::system(command.c_str()) == 0;
}

// openssl s_server -www on a free loopback port; extra arguments pick the
// protocol version (-tls1_2, -tls1_3).
class SServer {
 public:
  bool Start(const std::vector<std::string> &extra) {
    if (!MakeCertificate(dir_)) return false;
    port_ = FreePort();
    std::vector<std::string> argv = {"openssl", "s_server", "-accept",
                                     "127.0.0.1:" + std::to_string(port_), "-cert",
                                     dir_.File("cert.pem"), "-key", dir_.File("key.pem"), "-www",
                                     "-quiet"};
    argv.insert(argv.end(), extra.begin(), extra.end());
    if (!process_.Start(argv, dir_.File("s_server.log"))) return false;
    return WaitForPort(port_, timebounds::kEventMs);
  }
  int port() const { return port_; }
  std::string Log() const { return ReadFile(dir_.File("s_server.log")); }

 private:
  TempDir dir_;
  ChildProcess process_;
  int port_ = 0;
};

}  // namespace nettest

#endif  // DULP_TESTS_NET_NETPEER_H
