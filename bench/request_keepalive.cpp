// Requests per second and client CPU per request of one virtual user
// against nginx (keep-alive, a 1 KiB page), next to `ab -k -c1` in the same
// run against the same server. Loopback only.
//
//   request_keepalive [requests]     (default 20000)
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "engine/CTestSet.h"
#include "testlang/CPage.h"
#include "vuser/CSession.h"

namespace {

// Turns a timeval into seconds; CpuOf adds user and system time.
double Seconds(const timeval& t) { return static_cast<double>(t.tv_sec) + t.tv_usec / 1e6; }
double CpuOf(const rusage& u) { return Seconds(u.ru_utime) + Seconds(u.ru_stime); }

void Write(const std::string& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary);
  out << text;
}

// In the child, stdout and stderr go to the output file and execvp searches PATH; if exec fails,
// the child exits with 127, which a caller sees as a nonzero exit status. The parent gets the pid.
pid_t Spawn(const std::vector<std::string>& argv, const std::string& output) {
  pid_t pid = fork();
  if (pid == 0) {
    int fd = open(output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd >= 0) {
      dup2(fd, 1);
      dup2(fd, 2);
    }
    std::vector<char*> args;
    // execvp takes non-const char pointers; the strings in argv outlive the call because exec
    // replaces the process or _exit follows.
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    execvp(args[0], args.data());
    _exit(127);
  }
  return pid;
}

// Readiness probe: one real request for the page through a separate session, true only for a 200.
// The strdup'd strings are released by FreeStrings, and the connection is dropped, so nothing is
// left open.
bool PortOpen(int port) {
  CTestSet settings;
  CSession probe;
  probe.testSet = &settings;
  CPage page;
  page.uri = strdup("/1k.html");
  page.server = strdup("127.0.0.1");
  page.port = port;
  const RequestOutcome outcome = probe.RequestPage(&page);
  const bool ok = outcome.result >= 0 && outcome.status == 200;
  probe.DropIdleConnection();
  page.FreeStrings();
  return ok;
}

// A free loopback port: bound with port 0, read back and released.
int FreePort() {
  // Binding to port 0 lets the kernel choose; getsockname reads the choice back, and the socket is
  // closed so nginx can bind the port. The result is 0 if either call fails.
  const int s = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof a;
  const bool ok = bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
                  getsockname(s, reinterpret_cast<sockaddr*>(&a), &length) == 0;
  close(s);
  return ok ? ntohs(a.sin_port) : 0;
}

}  // namespace

int main(int argc, char** argv) {
  const int requests = argc > 1 ? std::atoi(argv[1]) : 20000;
  // mkdtemp replaces the X's in place, so the template must be a writable array.
  char dirTemplate[] = "/tmp/dulp-bench-XXXXXX";
  const std::string dir = mkdtemp(dirTemplate);
  mkdir((dir + "/www").c_str(), 0755);
  mkdir((dir + "/tmp").c_str(), 0755);
  Write(dir + "/www/1k.html", std::string(1024, 'x'));
  const int port = FreePort();
  // nginx runs in the foreground as one process. Its pid, logs and every temp path live in the
  // directory, so it needs no system paths, and keepalive_requests is set high enough that one
  // connection can serve the whole run.
  Write(dir + "/nginx.conf",
        "daemon off;\nmaster_process off;\nworker_processes 1;\npid " + dir + "/nginx.pid;\n"
        "error_log " + dir + "/error.log;\nevents { worker_connections 64; }\n"
        "http {\n  access_log off;\n  keepalive_requests 10000000;\n  root " + dir + "/www;\n"
        "  client_body_temp_path " + dir + "/tmp;\n  proxy_temp_path " + dir + "/tmp;\n"
        "  fastcgi_temp_path " + dir + "/tmp;\n  uwsgi_temp_path " + dir + "/tmp;\n"
        "  scgi_temp_path " + dir + "/tmp;\n"
        "  server { listen 127.0.0.1:" + std::to_string(port) + "; }\n}\n");
  const pid_t nginx = Spawn({"nginx", "-p", dir, "-c", dir + "/nginx.conf"}, dir + "/nginx.out");
  bool up = false;
  // Up to 100 probes 50 ms apart, about 5 s, before giving up.
  for (int i = 0; i < 100 && !up; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    up = PortOpen(port);
  }
  if (!up) {
    std::fprintf(stderr, "nginx did not answer on 127.0.0.1:%d\n", port);
    kill(nginx, SIGTERM);
    return 1;
  }

  // One virtual user, keep-alive.
  CTestSet settings;
  settings.round = 0;
  CSession user;
  user.testSet = &settings;
  CPage page;
  page.uri = strdup("/1k.html");
  page.server = strdup("127.0.0.1");
  page.port = port;
  // The page asks for keep-alive, as the header describes, so the run measures requests on one
  // reused connection.
  page.keepalive = 1;
  int failures = 0;
  rusage before{};
  rusage after{};
  // RUSAGE_SELF covers this process only; nginx's CPU is not counted.
  getrusage(RUSAGE_SELF, &before);
  auto start = std::chrono::steady_clock::now();
  for (int i = 0; i < requests; ++i) {
    const RequestOutcome outcome = user.RequestPage(&page);
    if (outcome.result < 0 || outcome.status != 200) ++failures;
  }
  const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  getrusage(RUSAGE_SELF, &after);
  const double cpu = CpuOf(after) - CpuOf(before);
  // Dropped after the timing, so the close is not measured.
  user.DropIdleConnection();
  page.FreeStrings();

  // ab -k -c1 against the same server, its CPU from wait4.
  const std::string url = "http://127.0.0.1:" + std::to_string(port) + "/1k.html";
  auto abStart = std::chrono::steady_clock::now();
  const pid_t ab = Spawn({"ab", "-q", "-k", "-c", "1", "-n", std::to_string(requests), url},
                         dir + "/ab.out");
  int abStatus = 0;
  rusage abUsage{};
  // wait4 reaps ab and returns its own resource usage, which makes its CPU directly comparable
  // with the user's.
  wait4(ab, &abStatus, 0, &abUsage);
  const double abWall =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - abStart).count();
  const double abCpu = CpuOf(abUsage);

  // SIGTERM stops nginx, and waitpid reaps it before the report.
  kill(nginx, SIGTERM);
  waitpid(nginx, nullptr, 0);
  std::printf("requests            %d (failures %d)\n", requests, failures);
  std::printf("virtual user        %.0f req/s, %.2f us CPU/request\n", requests / wall,
              cpu * 1e6 / requests);
  // ab's figures and the CPU ratio are printed only when ab exited with 0; otherwise its output
  // file is named.
  if (WIFEXITED(abStatus) && WEXITSTATUS(abStatus) == 0) {
    std::printf("ab -k -c1           %.0f req/s, %.2f us CPU/request\n", requests / abWall,
                abCpu * 1e6 / requests);
    std::printf("CPU ratio user/ab   %.2f\n", cpu / abCpu);
  } else {
    std::printf("ab failed (is apache2-utils installed?); see %s/ab.out\n", dir.c_str());
  }
  std::string cleanup = "rm -rf " + dir;
  // Exit status 0 needs both a successful removal of the temp directory and no failed requests.
  return std::system(cleanup.c_str()) == 0 && failures == 0 ? 0 : 1;
}
