/*
 * Turns the file that strace writes into calls and signal deliveries, and builds the words that
 * tamper with one of those calls in a later run. trace_at numbers the calls of each name as it
 * reads, and signal_at and failure_at hand that number back to strace as when=.
 * strace_sees_own_calls puts a small program through the same parser first.
 */
#include "trace.h"

#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <sstream>
#include <stdexcept>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include "child.h"
#include "text.h"

const std::string &strace_path()
{
	// Searched once, on the first call, even when threads call together; a later change of PATH is
	// not seen.
	static const std::string path = [] {
		const char *search = std::getenv("PATH");
		std::istringstream folders(search != nullptr ? search : "/usr/bin:/bin");
		std::string folder;
		while (std::getline(folders, folder, ':')) {
			std::string candidate = folder + "/strace";
			if (!folder.empty() && access(candidate.c_str(), X_OK) == 0)
				return candidate;
		}
		return std::string();
	}();
	return path;
}

bool strace_sees_own_calls()
{
	if (strace_path().empty())
		return false;
	TextFile trace("");
	Child child = start(strace_path().c_str(),
			    {"strace", "-qqq", "-o", trace.path(), LAUNCH_CHECK_PATH, "first-of",
			     std::to_string(SIGINT), std::to_string(SIGTERM)},
			    [] {
				    int null = open("/dev/null", O_WRONLY);
				    use_as(null, 1);
			    });
	int status = child.wait();
	bool seen = false;
	Trace traced = trace_at(trace.path());
	for (const Call &call : traced.calls)
		seen = seen || call.line.rfind("rt_sigprocmask(SIG_BLOCK, [INT TERM]", 0) == 0;
	return WIFEXITED(status) && seen;
}

Trace trace_at(const std::string &path)
{
	std::ifstream file(path);
	if (!file)
		throw std::runtime_error("no trace at " + path);
	Trace trace;
	std::vector<Call> &calls = trace.calls;
	std::map<std::string, int> seen;
	std::string line, signal;
	while (std::getline(file, line)) {
		if (line.rfind("--- SIG", 0) == 0) {
			signal = line.substr(4, line.find(' ', 4) - 4);
			// The count so far is the index that the next call will get.
			trace.deliveries.push_back({signal, calls.size()});
			continue;
		}
		size_t open = line.find('(');
		if (line.rfind("+++", 0) == 0 || open == std::string::npos || open == 0)
			continue;
		Call call;
		call.name = line.substr(0, open);
		call.ordinal = ++seen[call.name];
		char *end = nullptr;
		long fd = std::strtol(line.c_str() + open + 1, &end, 10);
		// A number counts only as a whole argument: "read(0," gives 0, while "brk(0x55" stops at
		// the x and stays -1.
		if (end != line.c_str() + open + 1 && (*end == ',' || *end == ')'))
			call.fd = static_cast<int>(fd);
		// strace pads short calls with spaces before the equals sign, so the last " = " serves
		// where ") = " is not found.
		size_t equals = line.rfind(") = ");
		if (equals == std::string::npos)
			equals = line.rfind(" = ");
		if (equals != std::string::npos)
			call.result =
				std::strtol(line.c_str() + line.find('=', equals) + 1, nullptr, 10);
		call.line = line;
		// Cleared below, so only the first call after a delivery carries it; of two deliveries in
		// a row, the later name stays.
		call.after_signal = signal;
		signal.clear();
		calls.push_back(call);
	}
	return trace;
}

std::string signal_name(int number)
{
	return std::string("SIG") + sigabbrev_np(number);
}

std::string signal_at(const Call &call, int number)
{
	return "inject=" + call.name + ":signal=" + signal_name(number) +
	       ":when=" + std::to_string(call.ordinal);
}

std::string failure_at(const Call &call, const std::string &error)
{
	return "inject=" + call.name + ":error=" + error + ":when=" + std::to_string(call.ordinal);
}
