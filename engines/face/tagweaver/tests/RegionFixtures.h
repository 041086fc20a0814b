// Image files for the tag writer's tests, made in the test: JPEG files from
// the codec tests' writer, JPEG 2000, PNG and TIFF files from OpenCV, and
// face regions put into their XMP packets and read back with the toolkit
// directly, apart from the code under test.
#pragma once

#include <sys/wait.h>
#include <unistd.h>

#include <map>
#include <optional>
#include <string>
#include <vector>

namespace regionfixture {

// The toolkit started (once for the process, never shut down) with the
// region layout's namespaces registered.
void StartToolkit();

// One region's fields by name ("Rectangle", "PersonTagType", ...).
typedef std::map<std::string, std::string> Fields;

// A 16 x 16 JPEG without an XMP packet.
std::string WriteJpeg(const std::string& path);
// A 64 x 64 JPEG 2000 file (OpenCV), without an XMP packet.
std::string WriteJp2(const std::string& path);
std::string WritePng(const std::string& path);
std::string WriteTiff(const std::string& path);

// A JPEG whose packet holds the given regions (no region list at all when
// `regionList` is false: an XMP packet with another property only).
std::string WriteJpegWithRegions(const std::string& path, const std::vector<Fields>& regions,
                                 bool regionList = true);
// A JPEG 2000 file with an XMP box of `padding` bytes of padding holding the
// regions: the toolkit reaches it only by packet scanning.
std::string WriteJp2WithRegions(const std::string& path, const std::vector<Fields>& regions, int padding);
// A JPEG 2000 file with `packet` as its XMP box, written as given.
std::string WriteJp2WithPacket(const std::string& path, const std::string& packet);

// The file's region count (-1 without a region list) and one field of
// region `item` (from 1), read with the toolkit.
int RegionCount(const std::string& path);
std::optional<std::string> Field(const std::string& path, int item, const std::string& field);

std::string Bytes(const std::string& path);
// Whether OpenCV still decodes the file.
bool Decodes(const std::string& path);

// The JPEG's segments before its scan, and everything from the scan on,
// leaving out the XMP segment(s).
std::vector<std::string> JpegSegmentsWithoutXmp(const std::string& bytes);

// Runs `body` in a child process and gives its exit status (-1 when it did
// not exit).
template <class Body>
int InChild(Body body) {
  const pid_t pid = fork();
  if (pid == 0) _exit(body());
  int status = 0;
  if (pid < 0 || waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return -1;
  return WEXITSTATUS(status);
}

// The names in `folder`, sorted.
std::vector<std::string> Entries(const std::string& folder);

}  // namespace regionfixture
