#pragma once
// The start-up layer's table of the four robot slots. Slots are replaced while no motion of
// their robot runs; readers take a shared reference so a replaced robot lives until they let go.
#include <memory>

class Robot;

// The robot of the 1-based number; null for an empty slot or a number outside 1 to 4.
std::shared_ptr<Robot> robotOfNumber(int number);
// Puts robot into the slot of the 1-based number (null empties it); other numbers are ignored.
void installRobot(int number, std::shared_ptr<Robot> robot);
