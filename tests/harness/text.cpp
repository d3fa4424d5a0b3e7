#include "text.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>

#include <fcntl.h>
#include <unistd.h>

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
	for (int n = 1; n <= count; n++)
		lines += numbered ? text + std::to_string(n) + "\n" : text;
	return lines;
}

TextFile::TextFile(const std::string &text)
    : path_((std::filesystem::temp_directory_path() / "dec2bin-test-XXXXXX").string())
{
	int fd = mkostemp(path_.data(), O_CLOEXEC);
	if (fd < 0)
		fail("mkostemp " + path_);
	bool written = write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
	if (close(fd) != 0 || !written)
		fail("write " + path_);
}

TextFile::~TextFile()
{
	unlink(path_.c_str());
}
