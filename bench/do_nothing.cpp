// do_nothing: starts and ends, the yardstick of what starting a program
// costs, above all under an emulator such as Wine.
//
//     do_nothing

int main() {
    return 0;
}
