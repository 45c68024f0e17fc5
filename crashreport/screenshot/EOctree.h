#pragma once

#include "crashreport/screenshot/EPNGWriter.h"

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

namespace crashreport {

// Reduces the colours of a picture to at most 256 with an octree: each
// colour walks down by one bit of red, green and blue per level to a leaf at
// level 8; whenever there are more than 256 leaves, the newest inner node of
// the deepest level that has one folds its children into itself.
class TOctreeQuantizer {
public:
    static constexpr size_t kMaxColors = 256;

    void AddColor(uint8_t red, uint8_t green, uint8_t blue);
    size_t LeafCount() const { return leafCount_; }
    // One colour per leaf (the average of its pixels), in tree order:
    // children 0 to 7, depth first.
    std::vector<TPNGColor> Palette() const;

private:
    struct Node {
        bool isLeaf = false;
        uint32_t pixelCount = 0;
        uint32_t redSum = 0, greenSum = 0, blueSum = 0;
        std::array<std::unique_ptr<Node>, 8> children;
    };

    void Reduce();
    static void CollectLeaves(const Node& node, std::vector<TPNGColor>& palette);

    std::unique_ptr<Node> root_;
    size_t leafCount_ = 0;
    // Inner nodes that can still be folded, per level; the newest last.
    std::array<std::vector<Node*>, 8> reducible_;
};

}  // namespace crashreport
