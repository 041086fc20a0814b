// What the detector tests call in the other copies of the utility library:
// the cascade tools' models written as files (their own copy), and the face
// engine's detector in its form with workers. Plain types only, so that each
// side keeps its own form's settings.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace detector_entry {

// A box and its support, pose and orientation.
struct Found {
  int32_t x, y, width, height, neighbors, pose, orientation;
  bool operator==(const Found& o) const {
    return x == o.x && y == o.y && width == o.width && height == o.height &&
           neighbors == o.neighbors && pose == o.pose && orientation == o.orientation;
  }
};

// A chain of `stages` stages of pose `pose` (one branch each, the last an
// exit), every stage passing any window of some contrast; a sample of
// `side` x `side`.
bool WriteChain(const std::string& path, int stages, int pose, int side = 20);
// The same chain with a second weak classifier of three bins on every
// stage (bin counts differ within a stage).
bool WriteMixedBinChain(const std::string& path, int stages);
// A trunk of nine passing stages whose last has two branches, to exits of
// pose 1 (stage 9) and pose 3 (stage 10).
bool WriteTwoPoseFork(const std::string& path);
// OpenCV's frontal-face cascade converted as a trunk with five pose
// branches.
bool WritePoseTreeStandIn(const std::string& path);
// The first `bytes` bytes of the pose-tree stand-in.
bool WriteTruncatedStandIn(const std::string& path, int64_t bytes);

// The faces the workers' form of the detector finds on a grey picture of
// `width` x `height` (rows packed), the cascade read from `cascadePath`;
// false when it did not succeed.
bool DetectWithWorkers(const std::string& cascadePath, const uint8_t* pixels, int width,
                       int height, std::vector<Found>& faces);

}  // namespace detector_entry
