# Packages of the program made with CPack.
