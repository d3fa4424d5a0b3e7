#include "exchange.h"

#include <csignal>

void kill_group(pid_t leader)
{
	kill(-leader, SIGKILL);
	// Before the child has made its group, the child alone.
	kill(leader, SIGKILL);
}
