// Whether the root holds a staged drive tree, and the one-line hint that tells how to make one
// when it does not: a root made by hand or named with a typo has nothing installed, and every
// program of the stack then fails far from the cause.
#pragma once

#include <string>

namespace lmn45::platform::program {

// True when the root's drive C holds the driver in the maker's common-files folder, as every
// copy of a build's stage does (an entry of any kind: the stage links its modules).
bool RootHasStagedDriveTree();

// "the root R has no staged drive tree; make one with: mkdir -p R && cp -a build/plain/stage/. R/"
std::string NoStagedDriveTreeText();

// NoStagedDriveTreeText with the other way out, for a program that cannot go on without the
// tree: "... (or set LMN45_ROOT to the root that has one)".
std::string NoStagedDriveTreeRefusal();

// Writes "<program>: <NoStagedDriveTreeText>" to stderr when the root has no staged drive tree;
// answers whether it has one.
bool SayWhenUnstaged(const std::string& program);

// The same for a program that refuses such a root: "<program>: <NoStagedDriveTreeRefusal>".
bool RefuseWhenUnstaged(const std::string& program);

}  // namespace lmn45::platform::program
