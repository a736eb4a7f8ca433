// SequenceItem: one line of a sequence list or of the header list.
#ifndef DULP_TESTLANG_SEQUENCEITEM_H
#define DULP_TESTLANG_SEQUENCEITEM_H

// A sequence line holds its page name in `text` and everything after the
// line's first "(" in `args`; a header line holds the whole line in `text`
// and no `args`. Lines are owned by their list: the strings are C-library
// duplicates, the items are made with new.
struct SequenceItem {
  char* text = nullptr;
  char* args = nullptr;
  SequenceItem* next = nullptr;
};

// Appends a copy of text to the list at head through the caller's tail.
// With an empty tail the list is freed first and the new line becomes the
// head. With split the text is cut at its first "(": text before it, args
// after it (the final ")" included). The tail then points at the new line.
void AppendSequenceItem(SequenceItem*& head, SequenceItem*& tail, const char* text, int split);

// Frees every line of the list starting at head, with its text and args,
// and leaves head empty.
void FreeSequenceList(SequenceItem*& head);

// The last line of the list, or NULL for an empty list.
SequenceItem* LastSequenceItem(SequenceItem* head);

#endif  // DULP_TESTLANG_SEQUENCEITEM_H
