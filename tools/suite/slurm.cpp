/*
 * Turns a plan's unfinished jobs into one Slurm job array and later maps what the scheduler
 * reports back onto plan job ids. submit_array writes a bash script under DIR/slurm whose
 * ids=(...) line gives the plan job for each array index, submits it through sbatch, and appends
 * the submission to submissions.txt. read_submissions rereads that log and each script's ids line.
 * queued_jobs and scheduler_lines then join squeue's JOBID_INDEX entries, and sacct's per-state
 * counts, with those ids. All outside programs run through capture, which collects their output
 * and exit status.
 */
#include "tools/suite/slurm.h"
#include "tools/suite/text.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "harness/output.h"

namespace suite {

namespace {

// status is also -1 when the pipes or the fork fail, since the child then never runs.
struct Captured {
  int status = -1;  // exit status; -1 when it could not run or was killed
  std::string out, err;
};

// Runs a command (found on PATH) and collects what it writes.
Captured capture(const std::vector<std::string>& argv) {
  Captured c;
  int out[2], err[2];
  // The pipe ends are close-on-exec so no other child inherits them; the copies dup2 makes on 1
  // and 2 lose that flag and survive the exec.
  if (pipe2(out, O_CLOEXEC) != 0) return c;
  if (pipe2(err, O_CLOEXEC) != 0) {
    close(out[0]);
    close(out[1]);
    return c;
  }
  const pid_t pid = fork();
  if (pid == 0) {
    // Standard input comes from /dev/null, so a command that reads input gets end of file instead
    // of waiting.
    const int in = open("/dev/null", O_RDONLY);
    if (in >= 0) dup2(in, 0);
    dup2(out[1], 1);
    dup2(err[1], 2);
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    execvp(args[0], args.data());
    // This message goes to the err pipe, and status 127 is what the caller sees for a command that
    // could not be started.
    std::fprintf(stderr, "cannot run %s: %s\n", args[0], std::strerror(errno));
    _exit(127);
  }
  // The parent must drop its write ends, or the reads below never see end of file.
  close(out[1]);
  close(err[1]);
  // Both pipes are polled together, so a child that fills one pipe cannot stall while the other is
  // being read.
  pollfd fds[2] = {{out[0], POLLIN, 0}, {err[0], POLLIN, 0}};
  std::string* sinks[2] = {&c.out, &c.err};
  // When fork failed there is nothing to read or wait for, and status stays -1.
  int open_fds = pid > 0 ? 2 : 0;
  char buffer[4096];
  while (open_fds > 0) {
    if (poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      break;
    }
    for (int i = 0; i < 2; ++i) {
      if (fds[i].fd < 0 || fds[i].revents == 0) continue;
      const ssize_t n = read(fds[i].fd, buffer, sizeof buffer);
      if (n > 0) {
        sinks[i]->append(buffer, static_cast<size_t>(n));
      } else if (n == 0 || errno != EINTR) {
        fds[i].fd = -1;
        --open_fds;
      }
    }
  }
  close(out[0]);
  close(err[0]);
  if (pid > 0) {
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    // A child ended by a signal reports -1, like one that never ran.
    c.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  return c;
}

std::string first_line(const std::string& text) {
  const std::vector<std::string> lines = lines_of(text);
  return lines.empty() ? std::string() : lines[0];
}

// A word for a bash script, in single quotes.
std::string quoted(const std::string& word) {
  // Each quote closes the string, adds an escaped quote and reopens it: it's becomes 'it'\''s'.
  std::string q = "'";
  for (char c : word) {
    if (c == '\'')
      q += "'\\''";
    else
      q += c;
  }
  return q + "'";
}

std::string slurm_dir(const std::string& run_dir) { return run_dir + "/slurm"; }
std::string submissions_path(const std::string& run_dir) {
  return slurm_dir(run_dir) + "/submissions.txt";
}

// One earlier submission: Slurm's job id, the sub-command its tasks run and
// the plan job of each array index (from its script).
struct Submission {
  std::string slurm_job_id, command, script;
  std::vector<std::string> ids;
};

// Each log line needs at least three whitespace-separated words; the trailing task count is not
// read. A script that cannot be opened leaves ids empty, so none of that submission's tasks can be
// matched to a plan job.
std::vector<Submission> read_submissions(const std::string& run_dir) {
  std::vector<Submission> subs;
  std::FILE* f = std::fopen(submissions_path(run_dir).c_str(), "r");
  if (!f) return subs;
  char line[1024];
  while (std::fgets(line, sizeof line, f)) {
    char id[64], command[64], script[768];
    if (std::sscanf(line, "%63s %63s %767s", id, command, script) != 3) continue;
    Submission s{id, command, script, {}};
    std::FILE* sf = std::fopen((run_dir + "/" + s.script).c_str(), "r");
    char text[1 << 12];
    while (sf && std::fgets(text, sizeof text, sf)) {
      if (std::strncmp(text, "ids=(", 5) != 0) continue;
      // The ids line may be longer than the buffer: read it to its end.
      std::string ids = text + 5;
      while (!ids.empty() && ids.back() != '\n' && std::fgets(text, sizeof text, sf)) ids += text;
      // Only the text before ')' holds ids; repeated spaces give empty pieces, which are skipped.
      ids = ids.substr(0, ids.find(')'));
      size_t start = 0;
      while (start < ids.size()) {
        size_t end = ids.find(' ', start);
        if (end == std::string::npos) end = ids.size();
        if (end > start) s.ids.push_back(ids.substr(start, end - start));
        start = end + 1;
      }
      break;
    }
    if (sf) std::fclose(sf);
    subs.push_back(std::move(s));
  }
  std::fclose(f);
  return subs;
}

// The array's indices: 0 to count - 1.
std::string index_ranges(int count) {
  // For five tasks this gives "0-4"; submit_array never calls it with zero.
  return count == 1 ? "0" : "0-" + std::to_string(count - 1);
}

struct QueuedTask {
  std::string slurm_job_id;
  int index = -1;
  std::string state;
};

// Our array tasks in squeue, one per task; `answered` false when squeue failed.
std::vector<QueuedTask> squeue_tasks(bool& answered) {
  // squeue's %i prints an array task as JOBID_INDEX; lines without an underscore are not array
  // tasks and are skipped.
  std::vector<QueuedTask> tasks;
  const Captured c = capture({"squeue", "--me", "--noheader", "--array", "--format=%i %t"});
  answered = c.status == 0;
  if (!answered) return tasks;
  for (const std::string& line : lines_of(c.out)) {
    char id[128], state[16];
    if (std::sscanf(line.c_str(), "%127s %15s", id, state) != 2) continue;
    const char* underscore = std::strchr(id, '_');
    if (!underscore) continue;
    QueuedTask t;
    t.slurm_job_id.assign(id, static_cast<size_t>(underscore - id));
    const char* index = underscore + 1;
    if (*index == '[') {
      // A pending range squeue did not expand: "[4-7]" or "[4-7%2]".
      int first = 0, last = 0;
      // "[4-7%2]" yields tasks 4, 5, 6 and 7 in the same state; the %2 throttle is ignored.
      if (std::sscanf(index, "[%d-%d", &first, &last) == 2) {
        for (int i = first; i <= last; ++i) tasks.push_back({t.slurm_job_id, i, state});
      }
      continue;
    }
    t.index = std::atoi(index);
    t.state = state;
    tasks.push_back(t);
  }
  return tasks;
}

}  // namespace

// Three times the estimate plus 600 seconds, rounded up: 1000 s gives 3600/60 = 60 minutes, 1001 s
// gives 61. A negative estimate counts as 0 and gives 10 minutes.
int slurm_minutes(double longest_expected_seconds) {
  return static_cast<int>(std::ceil((3 * std::max(0.0, longest_expected_seconds) + 600) / 60));
}

// Quote characters are dropped and their contents kept whole: --comment="a b" --time=90 gives
// "--comment=a b" and "--time=90". An empty pair of quotes still makes an empty word, and an
// unclosed quote runs to the end of the text.
std::vector<std::string> split_options(const std::string& text) {
  std::vector<std::string> words;
  std::string word;
  bool in_word = false;
  char quote = 0;
  for (char c : text) {
    if (quote) {
      if (c == quote)
        quote = 0;
      else
        word += c;
    } else if (c == '\'' || c == '"') {
      quote = c;
      in_word = true;
    } else if (c == ' ' || c == '\t' || c == '\n') {
      if (in_word) words.push_back(word);
      word.clear();
      in_word = false;
    } else {
      word += c;
      in_word = true;
    }
  }
  if (in_word) words.push_back(word);
  return words;
}

bool submit_array(const std::string& run_dir, const SlurmArray& array, std::string& slurm_job_id,
                  std::string& error) {
  if (array.tasks.empty()) {
    error = "nothing to submit";
    return false;
  }
  std::error_code ec;
  // The tasks run on other machines: every path they see is absolute.
  const std::string dir = std::filesystem::absolute(run_dir, ec).lexically_normal().string();
  // The tasks exec the same rngsuite binary that submitted them, named by its resolved path.
  const std::string self = std::filesystem::read_symlink("/proc/self/exe", ec).string();
  std::filesystem::create_directories(slurm_dir(dir), ec);
  if (ec) {
    error = "cannot create " + slurm_dir(dir) + ": " + ec.message();
    return false;
  }
  // Scripts are numbered by the submissions already logged: the first is slurm/array-1.sh.
  const int number = static_cast<int>(read_submissions(dir).size()) + 1;
  const std::string script_name = "slurm/array-" + std::to_string(number) + ".sh";
  const std::string script = dir + "/" + script_name;
  std::string text =
      "#!/bin/bash\n"
      "# rngsuite: array task i runs the plan's job ids[i] (see docs/rngsuite.md).\n"
      "ids=(";
  double longest = 0;
  for (size_t i = 0; i < array.tasks.size(); ++i) {
    if (i) text += ' ';
    text += array.tasks[i].id;
    longest = std::max(longest, array.tasks[i].expected_seconds);
  }
  text += ")\n";
  // Task 7 sleeps 0.14 s: the task id modulo 50, times 2, gives hundredths from 00 to 98.
  if (array.stagger)
    text +=
        "# Programs seed from the clocks: tasks that start together are started 20 ms\n"
        "# apart, as the local engine starts them, so that they draw different seeds.\n"
        "sleep \"0.$(printf %02d $((SLURM_ARRAY_TASK_ID % 50 * 2)))\"\n";
  // exec replaces bash with rngsuite, which gets the sub-command, the run directory and the plan
  // job id at this task's index.
  text += "exec " + quoted(self) + " " + array.command + " " + quoted(dir) +
          " \"${ids[$SLURM_ARRAY_TASK_ID]}\"\n";
  const int fd = open(script.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0777);
  const bool written = fd >= 0 && write_all(fd, text.data(), text.size());
  // close is checked as well, since a write error can first show there.
  if (fd < 0 || close(fd) != 0 || !written) {
    error = "cannot write " + script + ": " + std::strerror(errno);
    return false;
  }
  std::vector<std::string> argv = {
      "sbatch",
      "--parsable",
      "--job-name=rngsuite",
      "--array=" + index_ranges(static_cast<int>(array.tasks.size())),
      "--cpus-per-task=" + std::to_string(array.cpus_per_task),
      "--ntasks=1",
      "--time=" + std::to_string(slurm_minutes(longest)),
      "--output=" + dir + "/slurm/%A_%a.out",
      "--chdir=" + dir,
  };
  if (array.exclusive) argv.push_back("--exclusive");
  // The user's options come last, so that theirs win (a longer --time, say).
  for (const std::string& o : split_options(array.user_options)) argv.push_back(o);
  argv.push_back(script);
  const Captured c = capture(argv);
  // --parsable prints "jobid" or "jobid;cluster".
  slurm_job_id = first_line(c.out);
  slurm_job_id = slurm_job_id.substr(0, slurm_job_id.find(';'));
  // A valid id is digits only, so an empty or garbled answer counts as a failure even when sbatch
  // exits 0.
  if (c.status != 0 || slurm_job_id.empty() ||
      slurm_job_id.find_first_not_of("0123456789") != std::string::npos) {
    error = "sbatch failed";
    if (!c.err.empty()) error += ": " + first_line(c.err);
    return false;
  }
  // The submission is logged only after sbatch succeeded; when the log cannot be written, the job
  // runs but queued_jobs and scheduler_lines never see it.
  std::FILE* log = std::fopen(submissions_path(dir).c_str(), "a");
  if (!log) {
    error = "submitted as Slurm job " + slurm_job_id + " but cannot write " +
            submissions_path(dir) + ": " + std::strerror(errno);
    return false;
  }
  // Tab-separated fields: Slurm id, sub-command, script path relative to the run directory, task
  // count.
  std::fprintf(log, "%s\t%s\t%s\t%zu\n", slurm_job_id.c_str(), array.command.c_str(),
               script_name.c_str(), array.tasks.size());
  std::fclose(log);
  return true;
}

// With no logged submissions squeue is not asked and answered stays true. A plan job listed in
// several submissions keeps the state of the last matching task, and indices beyond a script's ids
// are ignored.
std::map<std::string, std::string> queued_jobs(const std::string& run_dir, bool& answered) {
  std::map<std::string, std::string> queued;
  const std::vector<Submission> subs = read_submissions(run_dir);
  answered = true;
  if (subs.empty()) return queued;
  for (const QueuedTask& t : squeue_tasks(answered)) {
    if (t.state == "CG") continue;  // completing: its runner is on its way out
    for (const Submission& s : subs)
      if (s.slurm_job_id == t.slurm_job_id && t.index >= 0 &&
          t.index < static_cast<int>(s.ids.size()))
        queued[s.ids[static_cast<size_t>(t.index)]] = t.state;
  }
  return queued;
}

// One line per logged submission, such as "slurm job 42 (3 tasks): 2 PD, 1 R in squeue; sacct: 1
// COMPLETED". squeue is asked once for all of them, sacct once per submission.
std::vector<std::string> scheduler_lines(const std::string& run_dir) {
  std::vector<std::string> lines;
  const std::vector<Submission> subs = read_submissions(run_dir);
  if (subs.empty()) return lines;
  bool answered = false;
  const std::vector<QueuedTask> queue = squeue_tasks(answered);
  for (const Submission& s : subs) {
    std::string line = "slurm job " + s.slurm_job_id + " (" + std::to_string(s.ids.size()) +
                       " task" + (s.ids.size() == 1 ? "" : "s") + "): ";
    std::map<std::string, int> counts;  // squeue state -> tasks
    for (const QueuedTask& t : queue)
      if (t.slurm_job_id == s.slurm_job_id) ++counts[t.state];
    if (!answered) {
      line += "squeue does not answer";
    } else if (counts.empty()) {
      line += "none queued";
    } else {
      bool first = true;
      for (const auto& [state, n] : counts) {
        line += (first ? "" : ", ") + std::to_string(n) + " " + state;
        first = false;
      }
      line += " in squeue";
    }
    // Finished tasks, where the cluster keeps accounting.
    const Captured acct = capture({"sacct", "--noheader", "--parsable2", "--allocations",
                                   "--jobs=" + s.slurm_job_id, "--format=JobID,State"});
    // When sacct fails or keeps no accounting, the line ends after the squeue part.
    if (acct.status == 0) {
      std::map<std::string, int> states;
      for (const std::string& l : lines_of(acct.out)) {
        const size_t bar = l.find('|');
        if (bar == std::string::npos) continue;
        std::string state = l.substr(bar + 1);
        state = state.substr(0, state.find(' '));  // "CANCELLED by 0"
        ++states[state];
      }
      if (!states.empty()) {
        line += "; sacct:";
        for (const auto& [state, n] : states) line += " " + std::to_string(n) + " " + state;
      }
    }
    lines.push_back(line);
  }
  return lines;
}

}  // namespace suite
