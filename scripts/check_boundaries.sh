#!/usr/bin/env bash
# Fails when code reaches into the platform layer's internals: outside platform/
# and tests/ only platform/include headers may be used (benchmarks and fuzz harnesses may use
# the test hooks), and inside platform/ a subsystem includes no other
# subsystem's headers but the picture readers that all share (platform/image). Also fails when a layer includes one above it; the order
# is platform < engine < audio < game < launcher < app (tests, benchmarks and
# tools sit on top). And fails when the game's code (engine, audio, game,
# launcher, app) calls the system itself, save the exceptions listed below,
# includes a library that the layer stands on (SDL, GL, GTK, X11, FreeType,
# libpng, libjpeg, FluidSynth: the layer links them privately, but most of them
# sit in the system's include folder, so only this check keeps them out) or
# includes the umbrella platform.h rather than the topic's header.
# Every C and C++ source and header counts: .cpp .cc .cxx .c .h .hpp .hh .inl.
# Usage: check_boundaries.sh [repository root]
set -uo pipefail
root="${1:-$(dirname "$0")/..}"
cd "$root" || exit 2

hooks=$(ls platform/hooks 2>/dev/null | tr '\n' ' ')

sources=(--include='*.cpp' --include='*.cc' --include='*.cxx' --include='*.c' --include='*.h' --include='*.hpp'
         --include='*.hh' --include='*.inl')
grep -rEn "${sources[@]}" '^[[:space:]]*#[[:space:]]*include' \
     --exclude-dir=build --exclude-dir=.git --exclude-dir=tests . |
  sed 's#^\./##' |
  awk -v hooks="$hooks" '
    BEGIN {
      n = split(hooks, h, " ")
      for (i = 1; i <= n; ++i) hook[h[i]] = 1
      nl = split("platform engine audio game launcher app", layers, " ")
      for (i = 1; i <= nl; ++i) rank[layers[i]] = i
      bad = 0
    }
    {
      split($0, parts, ":")
      file = parts[1]
      inc = $0
      sub(/^[^:]*:[^:]*:[[:space:]]*#[[:space:]]*include[[:space:]]*[<"]/, "", inc)
      sub(/[">].*$/, "", inc)
      base = inc
      sub(/^.*\//, "", base)
      split(file, top, "/")
      target = inc
      while (target ~ /^\.\.\//) sub(/^\.\.\//, "", target)
      split(target, up, "/")
      if ((top[1] in rank) && (up[1] in rank) && index(target, "/") && rank[up[1]] > rank[top[1]]) {
        print "layer order: " $0 " (" top[1] " may not include " up[1] ")" > "/dev/stderr"; bad = 1
      }
      if (file !~ /^platform\//) {
        if ((inc ~ /^platform\// && inc !~ /^platform\/include\//) || inc ~ /\.\.\/platform\//) {
          print "include boundary: " $0 > "/dev/stderr"; bad = 1
        } else if ((base in hook) && file !~ /^(bench|fuzz)\//) {
          print "include boundary: " $0 " (test hooks are for tests)" > "/dev/stderr"; bad = 1
        }
        next
      }
      split(file, f, "/")
      other = ""
      if (inc ~ /^\.\.\//) { split(inc, g, "/"); other = g[2] }
      if (inc ~ /^platform\//) { split(inc, g, "/"); other = g[2] }
      # image/ holds the picture readers that the D3DX loaders and the dialogs share.
      if (other == "" || other == f[2] || other == "include" || other == "hooks" || other == "image") next
      if ((file " " inc) in allowed) next
      print "include boundary: " $0 > "/dev/stderr"; bad = 1
    }
    END { exit bad }'
includes=$?

# System calls belong in the layer. A system header (unistd.h, fcntl.h,
# signal.h, sys/..., ...) or a call of a system function (open(, ::read(,
# waitpid(, ...; members and other namespaces' functions of those names do not
# count) in the game's code is refused, save in the code whose point is the
# system call itself, which may use the headers and calls listed with it here.
# The C library's own file calls (fopen, rename, remove) were the game's on
# Windows too and stay allowed.
exceptions='
engine/sandbox/Watchdog.cpp: dirent.h fcntl.h pthread.h signal.h unistd.h clock_gettime nanosleep pthread_sigmask sigfillset sigemptyset sigaction signal raise open openat read write fsync close renameat unlinkat _exit
launcher/ThemeInstall.cpp: dirent.h fcntl.h sys/file.h sys/stat.h unistd.h remove_all open openat close read write fstatat mkdir mkdirat mkdtemp renameat renameat2 unlinkat flock fchmod futimens readlinkat symlinkat fdopendir readdir closedir
launcher/tell/Tell.cpp: spawn.h sys/wait.h posix_spawnp waitpid
'
# Why each may: the sandbox's watchdog ends a game whose script call hangs, and
# its fatal-signal handler records the theme that ended it, with plain renames,
# reads and writes that are safe there; the theme installation is a transaction of renames on open folders; tell.exe
# runs the mail program as a child and passes on its exit code.

game_code=(); for dir in engine audio game launcher app; do [ -d "$dir" ] && game_code+=("$dir"); done
[ ${#game_code[@]} -gt 0 ] || exit $includes
find "${game_code[@]}" \( -name '*.cpp' -o -name '*.cc' -o -name '*.cxx' -o -name '*.c' -o -name '*.h' -o -name '*.hpp' \
     -o -name '*.hh' -o -name '*.inl' \) -type f 2>/dev/null | LC_ALL=C sort |
  xargs -r awk -v exceptions="$exceptions" '
    BEGIN {
      n = split(exceptions, lines, "\n")
      for (i = 1; i <= n; ++i) {
        if (lines[i] !~ /:/) continue
        file = lines[i]; sub(/:.*$/, "", file)
        rest = lines[i]; sub(/^[^:]*:/, "", rest)
        m = split(rest, names, " ")
        for (j = 1; j <= m; ++j) allowed[file " " names[j]] = 1
      }
      calls = "open openat creat read write pread pwrite close lseek fsync fdatasync ftruncate truncate " \
              "unlink unlinkat renameat renameat2 mkdir mkdirat rmdir mkdtemp mkstemp " \
              "stat lstat fstat fstatat access faccessat chmod fchmod chown utimensat futimens " \
              "chdir fchdir getcwd realpath readlink readlinkat symlink symlinkat link linkat " \
              "opendir fdopendir readdir closedir flock fcntl ioctl dup dup2 dup3 pipe pipe2 poll select " \
              "fork vfork execv execve execvp execl execlp posix_spawn posix_spawnp wait waitpid kill " \
              "signal sigaction sigprocmask sigfillset sigemptyset sigaddset pthread_sigmask pthread_create pthread_kill " \
              "nanosleep usleep sleep clock_gettime getpid getppid _exit mmap munmap dlopen dlsym " \
              "isatty sysconf getrlimit setrlimit getuid geteuid getpwuid " \
              "system popen pclose syscall raise clock_nanosleep sched_yield sched_setaffinity"
      k = split(calls, c, " ")
      for (i = 1; i <= k; ++i) syscall[c[i]] = 1
      bad = 0
    }
    function refuse(what) {
      print "system call: " FILENAME ":" FNR ": " what " (system calls belong in platform/)" > "/dev/stderr"
      bad = 1
    }
    FNR == 1 { comment = 0; carry = "" }
    {
      line = $0
      # Comments, strings and characters say nothing the code does.
      if (comment) { if (!sub(/^.*\*\//, "", line)) next; comment = 0 }
      gsub(/\/\*([^*]|\*+[^*\/])*\*+\//, " ", line)
      if (match(line, /\/\*/)) { line = substr(line, 1, RSTART - 1); comment = 1 }
      if (line ~ /^[[:space:]]*#[[:space:]]*include[[:space:]]*[<"]/) {
        inc = line
        sub(/^[^<"]*[<"]/, "", inc); sub(/[>"].*$/, "", inc)
        if (inc ~ /^(unistd|fcntl|signal|dirent|pthread|spawn|poll|pwd|grp|dlfcn|termios|syslog|sched|netdb|ifaddrs)\.h$/ ||
            inc ~ /^(sys|netinet|arpa|linux|asm)\// || inc == "csignal") {
          if (!((FILENAME " " inc) in allowed)) refuse("includes <" inc ">")
        } else if (inc ~ /^(SDL2?\/|SDL[A-Za-z0-9_]*\.h$|GL\/|EGL\/|KHR\/|gtk\/|gdk\/|glib|X11\/|ft2build\.h$|freetype\/|png(conf)?\.h$|libpng|jpeglib\.h$|jerror\.h$|jmorecfg\.h$|jconfig\.h$|fluidsynth)/) {
          print "third-party header: " FILENAME ":" FNR ": includes <" inc "> (the platform layer keeps its libraries to itself)" > "/dev/stderr"
          bad = 1
        } else if (inc == "platform.h" || inc == "platform/include/platform.h") {
          print "umbrella header: " FILENAME ":" FNR ": includes <" inc "> (include the topic header: platform_files.h, platform_paths.h, ...)" > "/dev/stderr"
          bad = 1
        }
        carry = ""
        next
      }
      gsub(/"([^"\\]|\\.)*"/, "\"\"", line)
      gsub(/\x27([^\x27\\]|\\.)*\x27/, "0", line)
      sub(/\/\/.*$/, "", line)
      # A name that ended the line before is called when this line opens with "(".
      if (carry != "" && line ~ /^[[:space:]]*\(/) line = carry line
      carry = ""
      if (match(line, /(^|[^A-Za-z0-9_.>:])(::|std::)?[A-Za-z_][A-Za-z0-9_]*[[:space:]]*$/))
        carry = substr(line, RSTART, RLENGTH)
      # Whole trees removed behind the back of the layer.
      if (line ~ /(^|[^A-Za-z0-9_.>])([A-Za-z_][A-Za-z0-9_]*::)*remove_all[[:space:]]*\(/ &&
          !((FILENAME " remove_all") in allowed))
        refuse("calls std::filesystem::remove_all()")
      # A system function taken by address (&::open) is a call made later.
      rest = line
      while (match(rest, /&[[:space:]]*(::|std::)[A-Za-z_][A-Za-z0-9_]*/)) {
        word = substr(rest, RSTART, RLENGTH)
        rest = substr(rest, RSTART + RLENGTH)
        sub(/^&[[:space:]]*(std)?::/, "", word)
        if ((word in syscall) && !((FILENAME " " word) in allowed)) refuse("takes the address of " word "()")
      }
      while (match(line, /(^|[^A-Za-z0-9_.>:])(::|std::)?[A-Za-z_][A-Za-z0-9_]*[[:space:]]*\(/)) {
        word = substr(line, RSTART, RLENGTH)
        line = substr(line, RSTART + RLENGTH)
        sub(/^[^A-Za-z_:]*/, "", word); sub(/^(std)?::/, "", word); sub(/[[:space:]]*\($/, "", word)
        if (!(word in syscall) || ((FILENAME " " word) in allowed)) continue
        refuse("calls " word "()")
      }
    }
    END { exit bad }'
calls=$?
exit $(( includes || calls ))
