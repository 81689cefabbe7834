#!/usr/bin/perl
# usage: corpus_check.pl INPUT OUTPUT
# Checks one run of furioff on a real text: OUTPUT must be what a plain model
# of the filter makes of INPUT, and must hold no 《 and no ｜.
use strict;
use warnings;

sub slurp {
  open(my $fh, '<:raw', $_[0]) or die "$_[0]: $!\n";
  local $/;
  my $data = <$fh>;
  return defined $data ? $data : '';
}

my ($input, $output) = map { slurp($_) } @ARGV;

# Text-mode input.
$input =~ s/\x1A.*//s;
$input =~ s/\r\n/\n/g;

my ($skip, $want) = (0, '');
while ($input =~ /\G(?:([\x81-\x9F\xE0-\xFC])(.?)|(.))/gs) {
  if (defined $3) {
    $want .= $3 if ord($3) < 0x7F || !$skip;
  } elsif ($2 eq '') {
    $want .= $1 unless $skip;    # a lead byte with no partner ends the input
  } else {
    my $pair = $1 . $2;
    if ($pair eq "\x81\x62") {
    } elsif ($pair eq "\x81\x73" || $pair eq "\x81\x6D") {
      $skip = 1;
    } elsif ($pair eq "\x81\x74" || $pair eq "\x81\x6E") {
      $want .= $pair unless $skip;
      $skip = 0;
    } else {
      $want .= $pair unless $skip;
    }
  }
}
$want =~ s/\n/\r\n/g;

my @faults;
if ($output ne $want) {
  my $at = 0;
  $at++ while $at < length($want) && $at < length($output)
    && substr($want, $at, 1) eq substr($output, $at, 1);
  push @faults, sprintf("differs from the model at byte %d (%d bytes, model %d)",
                        $at, length $output, length $want);
}
my %left;
while ($output =~ /\G(?:([\x81-\x9F\xE0-\xFC].?)|.)/gs) {
  $left{$1}++ if defined $1 && ($1 eq "\x81\x73" || $1 eq "\x81\x62");
}
push @faults, "$left{\"\x81\x73\"} reading openers left" if $left{"\x81\x73"};
push @faults, "$left{\"\x81\x62\"} base markers left" if $left{"\x81\x62"};

print "$ARGV[0]: $_\n" for @faults;
exit(@faults ? 1 : 0);
