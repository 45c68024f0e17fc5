/*
 * Quantizes screenshot colours with an octree of unique_ptr nodes. AddColor creates nodes on the
 * way down and records each new inner node in reducible_ by level. While there are more than
 * kMaxColors leaves it calls Reduce, which moves leaf sums and counts up into their parent rather
 * than discarding them. Palette then reads the averaged leaves.
 */
#include "crashreport/screenshot/EOctree.h"

namespace crashreport {

void TOctreeQuantizer::AddColor(uint8_t red, uint8_t green, uint8_t blue) {
    std::unique_ptr<Node>* slot = &root_;
    for (int level = 0;; ++level) {
        if (!*slot) {
            *slot = std::make_unique<Node>();
            // Level 8 is reached after all eight bits of each channel, so such a leaf stands for
            // one exact colour.
            if (level == 8) {
                (*slot)->isLeaf = true;
                ++leafCount_;
            } else {
                reducible_[static_cast<size_t>(level)].push_back(slot->get());
            }
        }
        Node& node = **slot;
        if (node.isLeaf) {
            ++node.pixelCount;
            node.redSum += red;
            node.greenSum += green;
            node.blueSum += blue;
            break;
        }
        const int bit = 7 - level;
        // Bit 2 is red, bit 1 green and bit 0 blue. At level 0 the colour (200, 10, 130) has the
        // top bits 1, 0, 1 and goes to child 5.
        const int index = ((red >> bit) & 1) << 2 | ((green >> bit) & 1) << 1 | ((blue >> bit) & 1);
        slot = &node.children[static_cast<size_t>(index)];
    }
    while (leafCount_ > kMaxColors) Reduce();
}

void TOctreeQuantizer::Reduce() {
    // Level 0, the root, is never folded. Deeper levels are emptied first, so the chosen node's
    // children are all leaves.
    for (size_t level = 7; level >= 1; --level) {
        std::vector<Node*>& candidates = reducible_[level];
        if (candidates.empty()) continue;
        Node& node = *candidates.back();
        candidates.pop_back();
        size_t children = 0;
        for (auto& child : node.children) {
            if (!child) continue;
            node.pixelCount += child->pixelCount;
            node.redSum += child->redSum;
            node.greenSum += child->greenSum;
            node.blueSum += child->blueSum;
            child.reset();
            ++children;
        }
        node.isLeaf = true;
        // The node's child leaves go away and the node itself becomes a leaf: folding 3 children
        // turns 257 leaves into 255.
        leafCount_ -= children - 1;
        return;
    }
}

void TOctreeQuantizer::CollectLeaves(const Node& node, std::vector<TPNGColor>& palette) {
    if (node.isLeaf) {
        // A count of 0 is read as 1 so the division is defined.
        const uint32_t count = node.pixelCount ? node.pixelCount : 1;
        palette.push_back({static_cast<uint8_t>(node.redSum / count), static_cast<uint8_t>(node.greenSum / count),
                           static_cast<uint8_t>(node.blueSum / count)});
        return;
    }
    for (const auto& child : node.children) {
        if (child) CollectLeaves(*child, palette);
    }
}

std::vector<TPNGColor> TOctreeQuantizer::Palette() const {
    std::vector<TPNGColor> palette;
    if (root_) CollectLeaves(*root_, palette);
    return palette;
}

}  // namespace crashreport
