#pragma once
// The files the controller keeps in its working directory for itself (the lock, the console):
// never written through a link, symbolic or hard, to a file elsewhere, nor into a FIFO or a
// device.
#include <sys/types.h>

#include <string>

// Opens name (relative to the working directory) with flags, creating it with mode: the
// descriptor, or -1 with the line to print in refusal when it cannot be opened or is no regular
// file of this one name.
int openOwnFile(const char* name, int flags, mode_t mode, std::string& refusal);
