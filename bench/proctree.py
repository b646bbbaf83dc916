"""Figures of a whole process tree from /proc: the host and every descendant
(web, network and sandbox helper processes)."""
import os

CLK_TCK = os.sysconf("SC_CLK_TCK")


def _stat_fields(pid):
    with open(f"/proc/{pid}/stat") as f:
        text = f.read()
    # The command name is in parentheses and may contain spaces.
    name = text[text.index("(") + 1:text.rindex(")")]
    return name, text[text.rindex(")") + 2:].split()


def tree(root):
    """The root pid and all its live descendants."""
    children = {}
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            _, fields = _stat_fields(entry)
        except (OSError, ValueError):
            continue
        children.setdefault(int(fields[1]), []).append(int(entry))
    out, todo = [], [root]
    while todo:
        pid = todo.pop()
        if not os.path.exists(f"/proc/{pid}"):
            continue
        out.append(pid)
        todo.extend(children.get(pid, []))
    return out


def name(pid):
    try:
        return _stat_fields(pid)[0]
    except OSError:
        return "?"


def memory(pids):
    """{'rss': kB, 'pss': kB, 'by': {name: pss kB}} summed over the processes."""
    total = {"rss": 0, "pss": 0, "by": {}}
    for pid in pids:
        try:
            with open(f"/proc/{pid}/smaps_rollup") as f:
                lines = f.read().splitlines()
        except OSError:
            continue
        values = {}
        for line in lines[1:]:
            parts = line.split()
            if len(parts) >= 2 and parts[0].endswith(":"):
                values[parts[0][:-1]] = int(parts[1])
        total["rss"] += values.get("Rss", 0)
        total["pss"] += values.get("Pss", 0)
        key = name(pid)
        total["by"][key] = total["by"].get(key, 0) + values.get("Pss", 0)
    return total


def cpu_ticks(pids):
    """{pid: utime+stime+cutime+cstime} in clock ticks (children that ended count too)."""
    out = {}
    for pid in pids:
        try:
            _, fields = _stat_fields(pid)
        except OSError:
            continue
        out[pid] = sum(int(fields[i]) for i in (11, 12, 13, 14))
    return out


def cpu_seconds_between(before, after):
    """CPU seconds the tree used between two cpu_ticks samples; a process that
    appeared in between counts from zero."""
    ticks = sum(t - before.get(pid, 0) for pid, t in after.items())
    return ticks / CLK_TCK


def threads(pids):
    """(pid, tid) of every thread of the processes that still run."""
    for pid in pids:
        try:
            tids = os.listdir(f"/proc/{pid}/task")
        except OSError:
            continue
        for tid in tids:
            yield pid, int(tid)


def run_ns(pids):
    """{(pid, tid): nanoseconds on a CPU} for every thread of the processes:
    exact, where utime+stime moves in 10 ms ticks."""
    out = {}
    for pid, tid in threads(pids):
        try:
            with open(f"/proc/{pid}/task/{tid}/schedstat") as f:
                out[(pid, tid)] = int(f.read().split()[0])
        except (OSError, ValueError, IndexError):
            continue
    return out


def run_seconds_between(before, after):
    """CPU seconds between two run_ns samples. A thread that ended in between
    is missed: fine at idle, where threads come and go rarely."""
    return sum(t - before.get(k, 0) for k, t in after.items()) / 1e9


def resources(pids):
    """Open descriptors, threads and processes of the tree."""
    fds = threads = 0
    for pid in pids:
        try:
            fds += len(os.listdir(f"/proc/{pid}/fd"))
            with open(f"/proc/{pid}/status") as f:
                for line in f:
                    if line.startswith("Threads:"):
                        threads += int(line.split()[1])
        except OSError:
            continue
    return {"fds": fds, "threads": threads, "processes": len(pids)}


def switches(pids):
    """{(pid, tid): (process name, thread name, voluntary + involuntary context
    switches)}: a thread that sleeps and wakes switches once per wake-up."""
    out = {}
    names = {}
    for pid, tid in threads(pids):
        if pid not in names:
            names[pid] = name(pid)
        try:
            with open(f"/proc/{pid}/task/{tid}/status") as f:
                fields = dict(line.split(":", 1) for line in f if ":" in line)
            tname = fields["Name"].strip() + (" (main)" if tid == pid else "")
            out[(pid, tid)] = (names[pid], tname,
                               int(fields["voluntary_ctxt_switches"]) +
                               int(fields["nonvoluntary_ctxt_switches"]))
        except (OSError, ValueError, KeyError):
            continue
    return out


def wakeups_between(before, after, seconds):
    """[(process, thread, tid, wake-ups a second)] of the threads that woke, most first."""
    rows = []
    for key, (pname, tname, n) in after.items():
        woke = n - before.get(key, (pname, tname, n))[2]
        if woke > 0:
            rows.append((pname, tname, key[1], woke / seconds))
    return sorted(rows, key=lambda r: -r[3])
