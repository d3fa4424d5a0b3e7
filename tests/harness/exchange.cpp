#include "exchange.h"

#include <csignal>
#include <fstream>
#include <string>

void kill_with_children(pid_t pid)
{
	std::ifstream children("/proc/" + std::to_string(pid) + "/task/" + std::to_string(pid) +
			       "/children");
	pid_t child = 0;
	while (children >> child)
		kill(child, SIGKILL);
	kill(pid, SIGKILL);
}
