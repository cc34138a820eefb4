#pragma once

// High-score name entry: a game that ends with a place in the table asks for
// the player's name on the high-score page.

// The field has disappeared: back to the menu, and to the name entry when the
// score earned a place.
void OnGameOverFinished();
// Enter during the name entry: stores the name ("Noname" when blank) and saves.
void EndNameEntry();
// Draws this frame's text of the entry in the style of its row's name.
void DrawEnteredName(const char* text);
