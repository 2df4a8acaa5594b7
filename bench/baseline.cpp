// baseline: the plain way of doing what tenzor does, the yardstick of the
// benchmarks.  Reads the tensor from the file named by its argument with
// fscanf into the same three levels of arrays, prints it with printf and
// ends without waiting for a key.
//
//     baseline FILE
#include <cstdio>
#include <new>

// Returns 0 after printing the tensor of the file, 1 when it cannot be read.
int main(int argc, char** argv) {
    printf("\n  Program nacita z textoveho suboru tenzor T a vypise ho na obrazovku.\n\n");
    if (argc != 2) {
        fprintf(stderr, "usage: baseline FILE\n");
        return 1;
    }
    FILE* f = fopen(argv[1], "r");
    if (f == nullptr) {
        printf("  Subor TENZOR.TXT sa nepodarilo otvorit.\n");
        return 1;
    }

    int m = 0, n = 0, o = 0;
    if (fscanf(f, "%i%i%i", &m, &n, &o) != 3 || m < 0 || n < 0 || o < 0) {
        printf("  Subor TENZOR.TXT neobsahuje rozmery tenzora T.\n");
        fclose(f);
        return 1;
    }

    double*** T = new (std::nothrow) double**[static_cast<size_t>(m)];
    bool allocated = T != nullptr;
    int middles = 0;
    for (int i = 0; allocated && i < m; i++) {
        T[i] = new (std::nothrow) double*[static_cast<size_t>(n)];
        if (T[i] == nullptr) {
            allocated = false;
            break;
        }
        middles = i + 1;
        for (int j = 0; j < n; j++)
            T[i][j] = nullptr;
        for (int j = 0; j < n; j++) {
            T[i][j] = new (std::nothrow) double[static_cast<size_t>(o)];
            if (T[i][j] == nullptr) {
                allocated = false;
                break;
            }
        }
    }

    bool loaded = allocated;
    for (int i = 0; loaded && i < m; i++)
        for (int j = 0; loaded && j < n; j++)
            for (int k = 0; loaded && k < o; k++)
                if (fscanf(f, "%lf", &T[i][j][k]) != 1)
                    loaded = false;
    fclose(f);

    if (loaded) {
        printf("  Z textoveho suboru bol nacitany tenzor T radu m x n x o = %ix%ix%i:\n", m, n, o);
        for (int i = 0; i < m; i++) {
            printf("\n  m = %i:\n", i + 1);
            for (int j = 0; j < n; j++) {
                for (int k = 0; k < o; k++)
                    printf("%12.6f", T[i][j][k]);
                printf("\n");
            }
        }
    } else if (!allocated) {
        printf("  Na tenzor T radu %ix%ix%i nie je dost pamate.\n", m, n, o);
    } else {
        printf("  Subor TENZOR.TXT sa nepodarilo precitat.\n");
    }

    for (int i = 0; i < middles; i++) {
        for (int j = 0; j < n; j++)
            delete[] T[i][j];
        delete[] T[i];
    }
    delete[] T;
    return loaded ? 0 : 1;
}
