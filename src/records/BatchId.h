#pragma once

#include <QString>

// The batch ID a run is recorded with: what the operator types, or a USB barcode scanner types
// (ending with Enter), at Start. Pure functions: no files, no widgets.
namespace BatchIds {

constexpr int MaxLength = 64;

// The ID as it is recorded: without the spaces a scanner or a finger may put at its ends.
QString cleaned(const QString &typed);
// Why typed cannot be a batch ID (empty, longer than MaxLength, a control character in it), as
// the operator reads it; empty when it can.
QString refusal(const QString &typed);

} // namespace BatchIds
