#include "text.h"

#include <fstream>
#include <iterator>

#include "child.h"

std::string file_text(const std::string &path)
{
	std::ifstream in(path, std::ios::binary);
	if (!in)
		fail("open " + path);
	return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::string lines_of(const std::string &text, int count, bool numbered)
{
	std::string lines;
	// Without numbers the text must bring its own line end; numbered, "a" twice gives "a1\na2\n".
	for (int n = 1; n <= count; n++)
		lines += numbered ? text + std::to_string(n) + "\n" : text;
	return lines;
}
