/*
 * Builds empty nodes, and frees the set only for the kinds that own one.
 */
#include "patterns/RegexNode.h"

RegexNode::RegexNode()
    : kind(0), next(nullptr), prev(nullptr), valueNode(nullptr), indexNode(nullptr),
      pair(nullptr), min(0), max(0) {}

RegexNode::~RegexNode() {
  if (OwnsSet()) delete valueSet;
}
