#!/usr/bin/env perl
# Rules of the source tree that the compiler does not enforce. Run by ./test
# (ctest "SourceChecks"); prints each breach as FILE:LINE: why, exits 1 on any.
use strict;
use warnings;
use File::Find;

my $root = shift // '.';
chdir $root or die "check-sources: cannot enter $root: $!\n";
my @dirs = grep { -d } qw(engine net game services adsdk apps tests bench);
my @files;
find(sub { push @files, $File::Find::name if /\.(?:cpp|h)$/ && -f }, @dirs);
my $breaches = 0;

sub breach { my ($f, $line, $why) = @_; print "$f:$line: $why\n"; $breaches++; }

# co_await operands: GCC 12 destroys twice every temporary made inside a
# co_await expression other than the awaited object (see engine/core/Routine.h).
# Inside the operand's argument lists only names, members, numbers and
# static_cast of those are allowed: no lambdas, string literals or nested calls.
sub check_operand {
  my ($f, $line, $text) = @_;
  my $i = 0;
  my $n = length $text;
  # The operand: a chain of names, ::, ., ->, template arguments and call
  # or brace groups.
  while ($i < $n) {
    my $c = substr($text, $i, 1);
    if ($c =~ /[\w:.>\-<\s]/) {
      # Stop at an operator that ends the operand (a comparison, ;, ,).
      last if $c eq '>' && substr($text, $i - 1, 1) ne '-' && substr($text, $i, 2) ne '>(' && substr($text, $i, 2) ne '>.' && substr($text, $i, 2) ne '>:' && substr($text, $i, 2) ne '>{';
      $i++;
      next;
    }
    if ($c eq '(' || $c eq '{') {
      my $close = $c eq '(' ? ')' : '}';
      my $depth = 0;
      my $start = $i;
      for (; $i < $n; $i++) {
        my $d = substr($text, $i, 1);
        $depth++ if $d eq '(' || $d eq '{' || $d eq '[';
        $depth-- if $d eq ')' || $d eq '}' || $d eq ']';
        last if $depth == 0;
      }
      my $args = substr($text, $start + 1, $i - $start - 1);
      (my $plain = $args) =~ s/static_cast<\w+>\(([\w.]+)\)/$1/g;
      if ($plain =~ /["\[]/ || $plain =~ /[\w>)]\s*[({]/) {
        breach($f, $line, "co_await operand makes a temporary ($args): name it first");
        return;
      }
      $i++;
      next;
    }
    last;
  }
}

for my $f (sort @files) {
  open(my $fh, '<', $f) or die "check-sources: $f: $!\n";
  my @lines = <$fh>;
  close $fh;
  for my $k (0 .. $#lines) {
    my $l = $lines[$k];
    next if $l =~ m{^\s*//};
    while ($l =~ /\bco_await\s+/g) {
      my $rest = substr($l, pos($l));
      # A statement may go on over the next lines.
      my $j = $k + 1;
      while ($rest !~ /;/ && $j <= $#lines && $j < $k + 6) { $rest .= $lines[$j++]; }
      check_operand($f, $k + 1, $rest);
    }
  }
}

# The layers (see each folder's README): engine/ knows nothing of the layers
# above it; game/ and net/ code and the engine's headers include no
# third-party header, so what wraps a library keeps it inside its own .cpp
# files; Bullet stays inside engine/physics/bullet/.
my @third_party = (
  [qr{^(?:bt\w+\.h|Bullet\w*/|LinearMath/)}, 'Bullet'],
  [qr{^SDL},                                  'SDL'],
  [qr{^(?:epoxy/|GL/|GLES\d*/)},              'OpenGL'],
  [qr{^AL/},                                  'OpenAL'],
  [qr{^imgui},                                'Dear ImGui'],
  [qr{^enet/},                                'ENet'],
  [qr{^httplib\.h$},                          'cpp-httplib'],
  [qr{^sqlite3\.h$},                          'SQLite'],
  [qr{^pqxx/},                                'libpqxx'],
  [qr{^nlohmann/},                            'nlohmann-json'],
  [qr{^openssl/},                             'OpenSSL'],
  [qr{^re(?:/|\.h$)},                         'libre'],
  [qr{^stb[_/]},                              'stb'],
  [qr{^(?:gtest|gmock)/},                     'Google Test'],
  [qr{^benchmark/},                           'Google Benchmark'],
  [qr{^boost/},                               'Boost'],
  [qr{^emscripten/websocket\.h$},             'emscripten WebSocket'],
);
# Files a layer rule does not fit, each with its reason.
my %allowed = (
  # The networked layer's transports are where ENet and OpenSSL's DTLS are
  # wrapped; nothing outside these .cpp files sees them.
  'net/EnetTransport.cpp'  => qr{^(?:ENet)$},
  'net/RelayTransport.cpp' => qr{^(?:OpenSSL)$},
  'net/Stun.cpp'           => qr{^(?:OpenSSL)$},
  # The WebSocket links: Boost.Beast on the desktop, the browser's own in a page.
  'net/WebSocketLinkNative.cpp'  => qr{^(?:Boost|OpenSSL)$},
  'net/WebSocketLinkBrowser.cpp' => qr{^(?:emscripten WebSocket)$},
);

sub library_of {
  my ($header) = @_;
  for my $t (@third_party) { return $t->[1] if $header =~ $t->[0]; }
  return undef;
}

sub check_layers {
  my ($f, $line, $header) = @_;
  (my $path = $f) =~ s{^\./}{};
  my ($top) = $path =~ m{^([^/]+)/};
  if ($top eq 'engine' && $header =~ m{^(net|game|services|adsdk)/}) {
    breach($f, $line, "engine/ includes $1/ ($header): the engine knows nothing of the layers above it");
    return;
  }
  my $lib = library_of($header) // return;
  return if exists $allowed{$path} && $lib =~ $allowed{$path};
  my $in_bullet = $path =~ m{^engine/physics/bullet/};
  if ($top eq 'game' || $top eq 'net') {
    breach($f, $line, "$top/ includes $lib ($header): only the engine and the transports' .cpp files wrap libraries");
  } elsif ($top eq 'engine' && $lib eq 'Bullet' && !$in_bullet) {
    breach($f, $line, "Bullet ($header) outside engine/physics/bullet/");
  } elsif ($top eq 'engine' && $path =~ /\.h$/ && !($in_bullet && $lib eq 'Bullet')) {
    breach($f, $line, "engine header includes $lib ($header): forward-declare, keep it in the .cpp file");
  }
}

for my $f (sort @files) {
  next unless $f =~ m{^(?:\./)?(?:engine|game|net)/};
  open(my $fh, '<', $f) or die "check-sources: $f: $!\n";
  my $n = 0;
  while (my $l = <$fh>) {
    $n++;
    check_layers($f, $n, $1) if $l =~ /^\s*#\s*include\s*[<"]([^>"]+)[>"]/;
  }
  close $fh;
}

exit($breaches ? 1 : 0);
