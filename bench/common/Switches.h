// Context switches of the processes of a run, read from /proc: voluntary (the thread waited)
// and involuntary (the scheduler took the core), summed over each process's threads, and the
// processor time of each process. A
// benchmark reads them before and after the part it measures and reports the differences per
// raster block and process, which shows where the waits and wakes of each side go.
#pragma once

#include <sys/types.h>

#include <map>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

namespace lmn45::bench {

struct Switches {
  double voluntary = 0;
  double involuntary = 0;
  double cpuMicroseconds = 0;  // user and system time of the process's threads
};

class SwitchCounter {
 public:
  // This process and every process whose LMN45_ROOT is this one's, each under its program's
  // name (the same program twice gets its pid appended); call it once the run's processes run.
  void FindProcesses();
  // The counts of each process now.
  std::map<std::string, Switches> Read() const;

 private:
  struct Process {
    pid_t pid;
    std::string name;
  };
  std::vector<Process> m_processes;
};

// Switches added up over the measured parts of one side of a run.
class SwitchTally {
 public:
  // Adds after - before, process by process.
  void Add(const std::map<std::string, Switches>& before, const std::map<std::string, Switches>& after);
  // Counters "sw_<side>_<process>_vol" and "_invol" and the side's sums "sw_<side>_vol" and
  // "sw_<side>_invol", each per block; likewise "cpu_<side>_<process>_us" and "cpu_<side>_us",
  // the processor time per block (at the resolution of the system's clock ticks).
  void Report(benchmark::State& state, const std::string& side, double blocks) const;

 private:
  std::map<std::string, Switches> m_sums;
};

}  // namespace lmn45::bench
