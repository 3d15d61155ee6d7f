/* The iCalendar benchmark's peer, built natively by bench/ical_bench.sh against libical: parses the file given
 * into a component tree, as the board's reader loads it, and prints "load<TAB>ms<TAB>components" (VEVENTs).
 * The file is read before the clock starts; the tree is freed after it stops. */
#include <libical/ical.h>

#include <stdio.h>
#include <stdlib.h>
#include <time.h>

int main(int argc, char** argv)
{
    if (argc != 2) {
        fprintf(stderr, "usage: ical_peer <file>\n");
        return 2;
    }
    FILE* file = fopen(argv[1], "rb");
    if (!file) {
        perror(argv[1]);
        return 1;
    }
    fseek(file, 0, SEEK_END);
    long size = ftell(file);
    fseek(file, 0, SEEK_SET);
    char* bytes = malloc((size_t)size + 1);
    if (!bytes || fread(bytes, 1, (size_t)size, file) != (size_t)size) {
        fprintf(stderr, "ical_peer: %s not read\n", argv[1]);
        return 1;
    }
    fclose(file);
    bytes[size] = '\0';
    struct timespec start, stop;
    clock_gettime(CLOCK_MONOTONIC, &start);
    icalcomponent* calendar = icalparser_parse_string(bytes);
    clock_gettime(CLOCK_MONOTONIC, &stop);
    if (!calendar) {
        fprintf(stderr, "ical_peer: %s did not parse\n", argv[1]);
        return 1;
    }
    int events = icalcomponent_count_components(calendar, ICAL_VEVENT_COMPONENT);
    printf("load\t%.1f\t%d\n", (stop.tv_sec - start.tv_sec) * 1e3 + (stop.tv_nsec - start.tv_nsec) / 1e6, events);
    icalcomponent_free(calendar);
    free(bytes);
    return 0;
}
