#pragma once
// Semaphores are unnamed POSIX semaphores created once and kept for the process.
// As signals they are posted with giveSem, which never counts above 1; code that counts
// posts with sem_post directly. Deadlines are absolute on CLOCK_REALTIME.
#include <semaphore.h>

// A new heap semaphore (release with free), or null.
sem_t* newSem(int pshared, int value);
// sem_init on a semaphore embedded in the caller's object: 0 or -1.
int initSem(sem_t* sem, int pshared, int value);

// Posts only when the count is 0 or less, under one process-wide mutex, so two givers
// cannot both see 0 and post twice.
void giveSem(sem_t* sem);

// Waits at most timeoutSec seconds (truncated to whole nanoseconds; 0 = no limit).
// A signal does not end the wait. 0 taken, -1 time-out (errno ETIMEDOUT) or error.
int takeSem(sem_t* sem, double timeoutSec);
// One wait of at most timeoutMs: 0 taken, -1 time-out, signal (errno EINTR) or error.
int takeSemMs(sem_t* sem, int timeoutMs);
