/*
 * Samples context switches and processor time from /proc and turns the differences into benchmark
 * counters. FindProcesses fixes the set of processes and their names, and Read then takes running
 * totals for that set. SwitchTally::Add subtracts two such snapshots and Report divides the sums
 * by the blocks moved. Snapshots are matched by name, so both have to come from the same
 * FindProcesses call.
 */
#include "bench/common/Switches.h"

#include <dirent.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <sstream>

namespace lmn45::bench {
namespace {

// Reads to the end of the stream, since /proc files report no useful size. A file that can't be
// opened gives an empty string, so a process that has just ended reads as no data.
std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The value of an environment variable in a process's environment block, or "" without it.
std::string EnvironmentOf(pid_t pid, const std::string& variable) {
  const std::string block = ReadAll("/proc/" + std::to_string(pid) + "/environ");
  const std::string prefix = variable + "=";
  for (size_t at = 0; at < block.size();) {
    size_t end = block.find('\0', at);
    if (end == std::string::npos) end = block.size();
    // Compares at the start of an entry only and with the '=' included, so a longer variable name
    // that begins the same way does not match.
    if (block.compare(at, prefix.size(), prefix) == 0) return block.substr(at + prefix.size(), end - at - prefix.size());
    at = end + 1;
  }
  return std::string();
}

// The switches of one thread's status file, added to sum.
void AddThread(const std::string& status, Switches* sum) {
  std::istringstream lines(status);
  for (std::string line; std::getline(lines, line);) {
    // The prefix has to sit at position 0: "nonvoluntary_ctxt_switches:" contains the other label
    // and would otherwise be counted here too. 24 and 27 are the lengths of the two labels.
    if (line.rfind("voluntary_ctxt_switches:", 0) == 0) sum->voluntary += std::atof(line.c_str() + 24);
    if (line.rfind("nonvoluntary_ctxt_switches:", 0) == 0) sum->involuntary += std::atof(line.c_str() + 27);
  }
}

// A process's program (its file name) and, for a simulator, the serial number it plays.
std::string NameOf(pid_t pid) {
  const std::string line = ReadAll("/proc/" + std::to_string(pid) + "/cmdline");
  std::vector<std::string> args;
  for (size_t at = 0; at < line.size();) {
    size_t end = line.find('\0', at);
    if (end == std::string::npos) end = line.size();
    args.push_back(line.substr(at, end - at));
    at = end + 1;
  }
  // Kernel threads have an empty command line.
  if (args.empty()) return "?";
  // Without a slash rfind gives npos, and npos + 1 wraps to 0, so the whole name is kept.
  // "/opt/sim --serial A1" becomes "sim-A1".
  std::string name = args[0].substr(args[0].rfind('/') + 1);
  for (size_t i = 1; i + 1 < args.size(); ++i)
    if (args[i] == "--serial") name += "-" + args[i + 1];
  return name;
}

}  // namespace

void SwitchCounter::FindProcesses() {
  m_processes.clear();
  const char* root = std::getenv("LMN45_ROOT");
  std::map<std::string, int> seen;
  DIR* proc = opendir("/proc");
  if (!proc) return;
  std::vector<Process> found;
  while (dirent* entry = readdir(proc)) {
    char* end = nullptr;
    const long pid = std::strtol(entry->d_name, &end, 10);
    // Skips the entries of /proc that are not process numbers, such as "self".
    if (*end != '\0' || pid <= 0) continue;
    // Without LMN45_ROOT in this process only the process itself is counted.
    if (pid != getpid() && (!root || EnvironmentOf(static_cast<pid_t>(pid), "LMN45_ROOT") != root)) continue;
    found.push_back(Process{static_cast<pid_t>(pid), pid == getpid() ? std::string("bench") : NameOf(static_cast<pid_t>(pid))});
  }
  closedir(proc);
  // Names are counted before any is changed, so every one of several equal names gets its pid, the
  // first included.
  for (const Process& p : found) ++seen[p.name];
  for (Process p : found) {
    if (seen[p.name] > 1) p.name += "-" + std::to_string(p.pid);
    m_processes.push_back(p);
  }
}

std::map<std::string, Switches> SwitchCounter::Read() const {
  std::map<std::string, Switches> counts;
  for (const Process& p : m_processes) {
    Switches& sum = counts[p.name];
    // Fields 14 and 15 of the process's stat line (after the parenthesised name): user and
    // system time of all its threads, in clock ticks.
    const std::string stat = ReadAll("/proc/" + std::to_string(p.pid) + "/stat");
    // The program name may itself contain spaces or parentheses, so the fields are counted from
    // the last ')'. Two characters further on starts field 3, which is why the loop below begins
    // at 3.
    const size_t name = stat.rfind(')');
    if (name != std::string::npos) {
      std::istringstream fields(stat.substr(name + 2));
      std::string field;
      double ticks = 0;
      for (int i = 3; i <= 15 && fields >> field; ++i)
        if (i >= 14) ticks += std::atof(field.c_str());
      // With 100 ticks per second, 3 ticks come to 30000 microseconds.
      sum.cpuMicroseconds = ticks * 1e6 / static_cast<double>(sysconf(_SC_CLK_TCK));
    }
    const std::string tasks = "/proc/" + std::to_string(p.pid) + "/task";
    DIR* dir = opendir(tasks.c_str());
    if (!dir) continue;
    while (dirent* entry = readdir(dir)) {
      if (entry->d_name[0] == '.') continue;
      // The status file of a process covers its main thread alone, so the switches are summed over
      // the task directory.
      AddThread(ReadAll(tasks + "/" + entry->d_name + "/status"), &sum);
    }
    closedir(dir);
  }
  return counts;
}

void SwitchTally::Add(const std::map<std::string, Switches>& before, const std::map<std::string, Switches>& after) {
  for (const auto& [name, now] : after) {
    auto it = before.find(name);
    // A process without a count from before has no starting point, and its total so far would pass
    // for a difference.
    if (it == before.end()) continue;
    Switches& sum = m_sums[name];
    sum.voluntary += now.voluntary - it->second.voluntary;
    sum.involuntary += now.involuntary - it->second.involuntary;
    sum.cpuMicroseconds += now.cpuMicroseconds - it->second.cpuMicroseconds;
  }
}

void SwitchTally::Report(benchmark::State& state, const std::string& side, double blocks) const {
  // Without blocks there is nothing to divide by, so no counters are set.
  if (blocks <= 0) return;
  Switches total;
  for (const auto& [name, sum] : m_sums) {
    state.counters["sw_" + side + "_" + name + "_vol"] = sum.voluntary / blocks;
    state.counters["sw_" + side + "_" + name + "_invol"] = sum.involuntary / blocks;
    state.counters["cpu_" + side + "_" + name + "_us"] = sum.cpuMicroseconds / blocks;
    total.voluntary += sum.voluntary;
    total.involuntary += sum.involuntary;
    total.cpuMicroseconds += sum.cpuMicroseconds;
  }
  // The side's sums over its processes: 300 voluntary switches over 100 blocks report 3.
  state.counters["sw_" + side + "_vol"] = total.voluntary / blocks;
  state.counters["sw_" + side + "_invol"] = total.involuntary / blocks;
  state.counters["cpu_" + side + "_us"] = total.cpuMicroseconds / blocks;
}

}  // namespace lmn45::bench
