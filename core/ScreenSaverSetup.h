#pragma once
// Makes the board the screen saver of the signed-in user, of new users (the default profile) and of
// every local account whose profile hive can be loaded.
void RegisterScreenSaver();
