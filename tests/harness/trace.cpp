#include "trace.h"

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <stdexcept>

const std::string &strace_path()
{
	static const std::string path = STRACE_PATH;
	return path;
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
		if (line.starts_with("--- SIG")) {
			signal = line.substr(4, line.find(' ', 4) - 4);
			trace.deliveries.push_back({signal, calls.size()});
			continue;
		}
		size_t open = line.find('(');
		if (line.starts_with("+++") || open == std::string::npos || open == 0)
			continue;
		Call call;
		call.name = line.substr(0, open);
		call.ordinal = ++seen[call.name];
		char *end = nullptr;
		long fd = std::strtol(line.c_str() + open + 1, &end, 10);
		if (end != line.c_str() + open + 1 && (*end == ',' || *end == ')'))
			call.fd = static_cast<int>(fd);
		size_t equals = line.rfind(") = ");
		if (equals == std::string::npos)
			equals = line.rfind(" = ");
		if (equals != std::string::npos)
			call.result =
				std::strtol(line.c_str() + line.find('=', equals) + 1, nullptr, 10);
		call.line = line;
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

bool writes_stream(const std::vector<Call> &calls, size_t k, int fd)
{
	if (calls[k].name != "write" || calls[k].fd != fd)
		return false;
	for (size_t i = 0; i < k; i++)
		if (calls[i].name == "close" && calls[i].fd == fd)
			return false;
	return true;
}

std::string::size_type written_on(int fd, const std::vector<Call> &calls, size_t end)
{
	std::string::size_type written = 0;
	for (size_t i = 0; i < end && i < calls.size(); i++)
		if (writes_stream(calls, i, fd) && calls[i].result > 0)
			written += static_cast<std::string::size_type>(calls[i].result);
	return written;
}

std::string::size_type input_offset(const std::vector<Call> &calls, size_t end)
{
	std::string::size_type offset = 0;
	for (size_t i = 0; i < end && i < calls.size(); i++) {
		const Call &call = calls[i];
		if (call.fd != 0 || call.result < 0)
			continue;
		if (call.name == "read")
			offset += static_cast<std::string::size_type>(call.result);
		if (call.name == "lseek")
			offset = static_cast<std::string::size_type>(call.result);
		// A 32-bit system's, whose new offset is the third argument:
		// _llseek(0, -2, [3], SEEK_CUR) = 0.
		size_t bracket = call.line.find('[');
		if (call.name == "_llseek" && bracket != std::string::npos)
			offset = std::stoul(call.line.substr(bracket + 1));
	}
	return offset;
}

size_t hold_of(const std::vector<Call> &calls, const std::string &held)
{
	const std::string hold_line = "rt_sigprocmask(SIG_BLOCK, [" + held + "]";
	for (size_t i = 0; i < calls.size(); i++)
		if (calls[i].line.starts_with(hold_line))
			return i;
	return calls.size();
}

size_t sigalrms_delivered(const Trace &trace)
{
	return static_cast<size_t>(std::count_if(
		trace.deliveries.begin(), trace.deliveries.end(),
		[](const Delivery &delivery) { return delivery.signal == "SIGALRM"; }));
}
