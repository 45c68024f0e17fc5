#pragma once

// Routines written in assembly (HookFixtures.cpp), one int argument each.
extern "C" {
int CallAfterTest(int (*routine)(int), int x);
int FixtureShortConditional(int x);  // 2 when ZF is set on entry, else 1
int FixtureCall(int x);              // 2x + 1
int FixtureJump(int x);              // x + 3
int FixtureAddTen(int x);            // x + 10
int FixtureThunk(int x);             // jumps to FixtureAddTen
int FixtureTooShort(int x);          // 0, in three bytes
int FixtureNeighbour(int x);         // 7, right behind FixtureTooShort
int FixtureUndecodable(int x);       // starts with an undefined byte
int FixtureOwnAddress(int x);        // its own address + 5, found by "call next; pop"
int FixtureSpinAtThirdByte(int x);   // never returns: spins at its third byte
}
