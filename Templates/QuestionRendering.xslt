<?xml version="1.0" encoding="us-ascii"?>
<!--
  tavlo question stylesheet: renders the questions of one form page as HTML.

  Input: the questionnaire document (root element zqsurvey).
  Parameters:
    qselection    node-set: the element qsel with one id child per question of the page, in
                  page order
    results       node-set: the element r of earlier answers, one v per answer with the field
                  name in @n (empty when there are none)
    langmode      id of the language whose texts are shown
    langtag       its BCP 47 tag ("fr"), for the stylesheet's own words; "" when unknown
    editcontrols  "1" adds the editor's links to each top-level question

  Field names (the page's checks, the answers table and the service rely on them):
    zqb{q}                    single choice (radio group or select), text, date, number, hidden;
                              the "other" check box of a multiple choice
    zqb{q}_{r}                check box of response r of a multiple choice
    zqb{q}_{row}              one-choice matrix row (radio group, or select for pull-down
                              matrices); zqb{q}_{row}_{r} a cell of a multiple-choice matrix
    zqb{q}_{s}                field s of a data block
    zqb{q}_{n}                rank n (from 0) of a rank order question
    zqb{q}Other, zqb{q}Comment   the "other" text and the comment
  A member m of a container c takes the place of {q} as "{c}_{m}" (zqb{c}_{m}, zqb{c}_{m}_{r},
  ...), so members never collide with top-level questions of the same id.
  Values: a single choice sends the response id or "Other"; check boxes send "Y" (the
  multiple choice's "other" box sends "Other"); rank lists send the response id. The first
  entry of every select list is empty and means "no answer".

  Anchors: "Question{q}" before every question; "Question{c}_{m}" before a container member
  (the container's own anchor "Question{c}" comes first).

  Edit links (editcontrols "1"): the address is the scheme "tavlo-edit:" followed by a
  backslash, the command (Edit, Delete, MoveUp, MoveDown, Copy or Paste), a backslash and the
  question id, e.g. tavlo-edit:\MoveUp\12. A scheme of our own keeps the backslashes through
  browser engines (which rewrite "\" in http and file addresses) and lets the preview tell
  these links from ordinary ones. The links are written verbatim because the HTML serialiser
  would otherwise percent-encode the backslashes of an href.

  This file is pure ASCII: everything else comes from the questionnaire document.
-->
<xsl:stylesheet version="1.0" xmlns:xsl="http://www.w3.org/1999/XSL/Transform">

<xsl:output method="html" encoding="iso-8859-1" indent="no"/>

<xsl:param name="qselection" select="/.."/>
<xsl:param name="results" select="/.."/>
<xsl:param name="langmode" select="'eng'"/>
<xsl:param name="langtag" select="''"/>
<xsl:param name="editcontrols" select="'0'"/>

<xsl:key name="question" match="/zqsurvey/question_items/question" use="@id"/>

<xsl:variable name="survey" select="/zqsurvey"/>
<!-- The document's texts in the chosen language, else in its first language. -->
<xsl:variable name="doclang"
  select="$survey/language_items/language[@id = $langmode]
        | $survey/language_items/language[1][not(../language[@id = $langmode])]"/>
<xsl:variable name="shownumbers" select="not($survey/suppress_question_numbers = '1')"/>
<xsl:variable name="boldquestions" select="$survey/bold_questions = '1'"/>
<!-- The word after a required question, in the page's language (English when the language is
     not among these). -->
<xsl:variable name="primarylang" select="translate(substring-before(concat($langtag, '-'), '-'),
  'ABCDEFGHIJKLMNOPQRSTUVWXYZ', 'abcdefghijklmnopqrstuvwxyz')"/>
<xsl:variable name="requiredword">
  <xsl:choose>
    <xsl:when test="$primarylang = 'fr'">obligatoire</xsl:when>
    <xsl:when test="$primarylang = 'de'">Pflichtfeld</xsl:when>
    <xsl:when test="$primarylang = 'es'">obligatorio</xsl:when>
    <xsl:when test="$primarylang = 'it'">obbligatorio</xsl:when>
    <xsl:when test="$primarylang = 'pt'">obrigat&#243;rio</xsl:when>
    <xsl:when test="$primarylang = 'nl'">verplicht</xsl:when>
    <xsl:when test="$primarylang = 'sv'">obligatorisk</xsl:when>
    <xsl:when test="$primarylang = 'da'">p&#229;kr&#230;vet</xsl:when>
    <xsl:when test="$primarylang = 'no' or $primarylang = 'nb' or $primarylang = 'nn'">p&#229;krevd</xsl:when>
    <xsl:when test="$primarylang = 'fi'">pakollinen</xsl:when>
    <xsl:when test="$primarylang = 'pl'">wymagane</xsl:when>
    <xsl:when test="$primarylang = 'cs'">povinn&#233;</xsl:when>
    <xsl:when test="$primarylang = 'ru'">&#1086;&#1073;&#1103;&#1079;&#1072;&#1090;&#1077;&#1083;&#1100;&#1085;&#1086;</xsl:when>
    <xsl:when test="$primarylang = 'ja'">&#24517;&#38920;</xsl:when>
    <xsl:when test="$primarylang = 'zh'">&#24517;&#22635;</xsl:when>
    <xsl:when test="$primarylang = 'ko'">&#54596;&#49688;</xsl:when>
    <xsl:otherwise>required</xsl:otherwise>
  </xsl:choose>
</xsl:variable>
<!-- Name of the "other" text box: the document's texts in order of fitness; a text box needs
     a name even where the document left its own text empty. -->
<xsl:variable name="othername">
  <xsl:choose>
    <xsl:when test="normalize-space($doclang/ifother) != ''"><xsl:value-of select="$doclang/ifother"/></xsl:when>
    <xsl:when test="normalize-space($doclang/otherspecify) != ''"><xsl:value-of select="$doclang/otherspecify"/></xsl:when>
    <xsl:when test="normalize-space($doclang/other) != ''"><xsl:value-of select="$doclang/other"/></xsl:when>
    <xsl:otherwise>Other</xsl:otherwise>
  </xsl:choose>
</xsl:variable>
<xsl:variable name="otherchoice">
  <xsl:choose>
    <xsl:when test="normalize-space($doclang/otherspecify) != ''"><xsl:value-of select="$doclang/otherspecify"/></xsl:when>
    <xsl:otherwise><xsl:value-of select="$othername"/></xsl:otherwise>
  </xsl:choose>
</xsl:variable>
<xsl:variable name="selectonetext">
  <xsl:if test="$survey/insert_selectone_text = '1'"><xsl:value-of select="$doclang/select_one"/></xsl:if>
</xsl:variable>

<!-- ===== page ===== -->

<xsl:template match="/">
  <xsl:if test="$qselection/id">
    <style type="text/css">
.zqq{margin:0 0 1.4em 0}
fieldset.zqset{border:0;margin:0;padding:0;min-width:0}
fieldset.zqset legend{padding:0;margin:0 0 .3em 0}
.zqsub{margin:.6em 0 0 1.5em}
.zqsr{position:absolute;width:1px;height:1px;margin:-1px;padding:0;border:0;overflow:hidden;clip:rect(0,0,0,0);white-space:nowrap}
.zqreq{color:#B00000}
.zqhint{font-size:smaller;margin-left:.5em}
.zqedit{font-size:smaller;margin:0 0 .3em 0}
.zqmatrix th,.zqmatrix td{padding:2px 6px;text-align:center}
.zqmatrix th.zqrow{text-align:left;font-weight:normal}
.zqblock td{padding:2px 6px 2px 0;vertical-align:top}
.zqpagebreak{border-top:1px dashed #808080;color:#707070;font-size:smaller}
.zqq textarea,.zqq input,.zqq select{max-width:100%;box-sizing:border-box}
.zqchoices .zqchoice{display:inline-block;max-width:100%}
.zqscroll{overflow-x:auto;max-width:100%;position:relative}
.zqerror{display:block;color:#B00000;font-weight:bold;margin:.2em 0 .3em 0}
@media (max-width:40em){
.zqblock,.zqblock tbody,.zqblock tr,.zqblock td{display:block}
.zqblock td{padding:2px 0}
.zqq input[type=radio],.zqq input[type=checkbox]{width:24px;height:24px;margin:2px 4px 2px 0;vertical-align:middle}
.zqq select,.zqq input[type=text]{min-height:28px}
.zqsub{margin-left:.8em}
.zqhint{display:block;margin-left:0}
}
</style>
  </xsl:if>
  <xsl:for-each select="$qselection/id">
    <xsl:variable name="id" select="string(.)"/>
    <xsl:for-each select="$survey">
      <xsl:for-each select="key('question', $id)[1]">
        <xsl:call-template name="question">
          <xsl:with-param name="name" select="concat('zqb', @id)"/>
          <xsl:with-param name="anchor" select="concat('Question', @id)"/>
          <xsl:with-param name="number" select="string(@dispid)"/>
          <xsl:with-param name="top" select="true()"/>
        </xsl:call-template>
      </xsl:for-each>
    </xsl:for-each>
  </xsl:for-each>
</xsl:template>

<!-- ===== one question of any style; the context node is its element ===== -->

<xsl:template name="question">
  <xsl:param name="name"/>
  <xsl:param name="anchor"/>
  <xsl:param name="number"/>
  <xsl:param name="top" select="false()"/>
  <xsl:variable name="idbase" select="concat('zqi', substring($name, 4))"/>
  <xsl:choose>
    <xsl:when test="@style = 'qsHidden'">
      <a name="{$anchor}" id="{$anchor}"></a>
      <xsl:if test="$top and $editcontrols = '1'">
        <div class="zqq"><xsl:call-template name="edit-links"/></div>
      </xsl:if>
      <input type="hidden" name="{$name}">
        <xsl:attribute name="value">
          <xsl:call-template name="earlier-or">
            <xsl:with-param name="field" select="$name"/>
            <xsl:with-param name="default" select="string(data_value)"/>
          </xsl:call-template>
        </xsl:attribute>
      </input>
    </xsl:when>
    <xsl:when test="@style = 'qsPageBreak'">
      <a name="{$anchor}" id="{$anchor}"></a>
      <xsl:if test="$top and $editcontrols = '1'">
        <div class="zqq zqpagebreak"><xsl:call-template name="edit-links"/>Page break</div>
      </xsl:if>
    </xsl:when>
    <xsl:otherwise>
      <div class="zqq">
        <a name="{$anchor}" id="{$anchor}"></a>
        <xsl:if test="$top and $editcontrols = '1'"><xsl:call-template name="edit-links"/></xsl:if>
        <xsl:choose>
          <xsl:when test="@style = 'qsSingleSelect' and layout = 'qlPullDown'">
            <xsl:call-template name="pull-down">
              <xsl:with-param name="name" select="$name"/>
              <xsl:with-param name="idbase" select="$idbase"/>
              <xsl:with-param name="number" select="$number"/>
            </xsl:call-template>
          </xsl:when>
          <xsl:when test="@style = 'qsSingleSelect' or @style = 'qsMultipleSelect'">
            <xsl:call-template name="choice-group">
              <xsl:with-param name="name" select="$name"/>
              <xsl:with-param name="idbase" select="$idbase"/>
              <xsl:with-param name="number" select="$number"/>
              <xsl:with-param name="multi" select="@style = 'qsMultipleSelect'"/>
            </xsl:call-template>
          </xsl:when>
          <xsl:when test="@style = 'qsText' or @style = 'qsDate' or @style = 'qsNumeric'">
            <div class="zqtext">
              <label for="{$idbase}">
                <xsl:call-template name="question-text"><xsl:with-param name="number" select="$number"/></xsl:call-template>
              </label>
            </div>
            <xsl:call-template name="entry-field">
              <xsl:with-param name="name" select="$name"/>
              <xsl:with-param name="idbase" select="$idbase"/>
            </xsl:call-template>
          </xsl:when>
          <xsl:when test="@style = 'qsHtmlHeader'">
            <div class="zqheader"><xsl:call-template name="html"/></div>
          </xsl:when>
          <xsl:when test="@style = 'qsMatrix'">
            <xsl:call-template name="matrix">
              <xsl:with-param name="name" select="$name"/>
              <xsl:with-param name="idbase" select="$idbase"/>
              <xsl:with-param name="number" select="$number"/>
            </xsl:call-template>
          </xsl:when>
          <xsl:when test="@style = 'qsDataBlock'">
            <xsl:call-template name="data-block">
              <xsl:with-param name="name" select="$name"/>
              <xsl:with-param name="idbase" select="$idbase"/>
              <xsl:with-param name="number" select="$number"/>
            </xsl:call-template>
          </xsl:when>
          <xsl:when test="@style = 'qsRankOrder'">
            <xsl:call-template name="rank-order">
              <xsl:with-param name="name" select="$name"/>
              <xsl:with-param name="idbase" select="$idbase"/>
              <xsl:with-param name="number" select="$number"/>
            </xsl:call-template>
          </xsl:when>
          <xsl:when test="@style = 'qsContainer'">
            <xsl:call-template name="container">
              <xsl:with-param name="name" select="$name"/>
              <xsl:with-param name="anchor" select="$anchor"/>
              <xsl:with-param name="number" select="$number"/>
            </xsl:call-template>
          </xsl:when>
        </xsl:choose>
      </div>
    </xsl:otherwise>
  </xsl:choose>
</xsl:template>

<!-- ===== texts ===== -->

<!-- The html_text of a question or response in the page's language (else its first). -->
<xsl:template name="html">
  <xsl:param name="of" select="."/>
  <xsl:variable name="own" select="$of/language_items/language[@id = $langmode]/html_text"/>
  <xsl:choose>
    <xsl:when test="$own"><xsl:value-of select="$own" disable-output-escaping="yes"/></xsl:when>
    <xsl:otherwise>
      <xsl:value-of select="$of/language_items/language[1]/html_text" disable-output-escaping="yes"/>
    </xsl:otherwise>
  </xsl:choose>
</xsl:template>

<!-- Number, text (bold when the document asks for it) and the required mark. -->
<xsl:template name="question-text">
  <xsl:param name="number"/>
  <xsl:if test="$shownumbers and string($number) != ''">
    <span class="zqnum"><xsl:value-of select="$number"/>.</span><xsl:text> </xsl:text>
  </xsl:if>
  <xsl:choose>
    <xsl:when test="$boldquestions"><b><xsl:call-template name="html"/></b></xsl:when>
    <xsl:otherwise><xsl:call-template name="html"/></xsl:otherwise>
  </xsl:choose>
  <xsl:call-template name="required-mark"/>
</xsl:template>

<!-- A sign for the eye and the word for everyone. -->
<xsl:template name="required-mark">
  <xsl:if test="answer_required = '1'">
    <xsl:text> </xsl:text><span class="zqreq"><span aria-hidden="true">*</span> (<xsl:value-of select="$requiredword"/>)</span>
  </xsl:if>
</xsl:template>

<xsl:template name="aria-required">
  <xsl:if test="answer_required = '1'"><xsl:attribute name="aria-required">true</xsl:attribute></xsl:if>
</xsl:template>

<!-- The earlier answer to a field, or the default. -->
<xsl:template name="earlier-or">
  <xsl:param name="field"/>
  <xsl:param name="default" select="''"/>
  <xsl:variable name="earlier" select="$results/v[@n = $field]"/>
  <xsl:choose>
    <xsl:when test="$earlier"><xsl:value-of select="$earlier"/></xsl:when>
    <xsl:otherwise><xsl:value-of select="$default"/></xsl:otherwise>
  </xsl:choose>
</xsl:template>

<xsl:template name="checked-if">
  <xsl:param name="test"/>
  <xsl:if test="$test"><xsl:attribute name="checked">checked</xsl:attribute></xsl:if>
</xsl:template>

<!-- ===== choices ===== -->

<xsl:template name="choice-group">
  <xsl:param name="name"/>
  <xsl:param name="idbase"/>
  <xsl:param name="number"/>
  <xsl:param name="multi"/>
  <xsl:variable name="columns" select="number(column_count)"/>
  <fieldset class="zqset">
    <legend><xsl:call-template name="question-text"><xsl:with-param name="number" select="$number"/></xsl:call-template></legend>
    <xsl:choose>
      <xsl:when test="layout = 'qlHorizontal'">
        <div class="zqchoices">
          <xsl:for-each select="response_items/response">
            <span class="zqchoice">
              <xsl:call-template name="choice">
                <xsl:with-param name="name" select="$name"/>
                <xsl:with-param name="idbase" select="$idbase"/>
                <xsl:with-param name="multi" select="$multi"/>
              </xsl:call-template>
            </span>
            <xsl:text> &#160; </xsl:text>
          </xsl:for-each>
        </div>
      </xsl:when>
      <xsl:when test="$columns &gt; 1">
        <table class="zqgrid" role="presentation">
          <xsl:for-each select="response_items/response[position() mod $columns = 1]">
            <tr>
              <xsl:for-each select=". | following-sibling::response[position() &lt; $columns]">
                <td>
                  <xsl:call-template name="choice">
                    <xsl:with-param name="name" select="$name"/>
                    <xsl:with-param name="idbase" select="$idbase"/>
                    <xsl:with-param name="multi" select="$multi"/>
                  </xsl:call-template>
                </td>
              </xsl:for-each>
            </tr>
          </xsl:for-each>
        </table>
      </xsl:when>
      <xsl:otherwise>
        <xsl:for-each select="response_items/response">
          <div class="zqchoice">
            <xsl:call-template name="choice">
              <xsl:with-param name="name" select="$name"/>
              <xsl:with-param name="idbase" select="$idbase"/>
              <xsl:with-param name="multi" select="$multi"/>
            </xsl:call-template>
          </div>
        </xsl:for-each>
      </xsl:otherwise>
    </xsl:choose>
    <xsl:if test="include_other = '1'">
      <xsl:call-template name="other-choice">
        <xsl:with-param name="name" select="$name"/>
        <xsl:with-param name="idbase" select="$idbase"/>
        <xsl:with-param name="multi" select="$multi"/>
      </xsl:call-template>
    </xsl:if>
    <xsl:call-template name="comment">
      <xsl:with-param name="name" select="$name"/>
      <xsl:with-param name="idbase" select="$idbase"/>
    </xsl:call-template>
  </fieldset>
</xsl:template>

<!-- One radio button or check box with its label; the context node is the response. -->
<xsl:template name="choice">
  <xsl:param name="name"/>
  <xsl:param name="idbase"/>
  <xsl:param name="multi"/>
  <xsl:variable name="id" select="concat($idbase, 'r', @id)"/>
  <xsl:choose>
    <xsl:when test="$multi">
      <xsl:variable name="field" select="concat($name, '_', @id)"/>
      <input type="checkbox" name="{$field}" id="{$id}" value="Y">
        <xsl:call-template name="checked-if">
          <xsl:with-param name="test" select="$results/v[@n = $field] = 'Y'"/>
        </xsl:call-template>
      </input>
    </xsl:when>
    <xsl:otherwise>
      <input type="radio" name="{$name}" id="{$id}" value="{@id}">
        <xsl:call-template name="checked-if">
          <xsl:with-param name="test" select="$results/v[@n = $name] = current()/@id"/>
        </xsl:call-template>
      </input>
    </xsl:otherwise>
  </xsl:choose>
  <xsl:text> </xsl:text>
  <label for="{$id}"><xsl:call-template name="html"/></label>
</xsl:template>

<xsl:template name="other-choice">
  <xsl:param name="name"/>
  <xsl:param name="idbase"/>
  <xsl:param name="multi"/>
  <xsl:variable name="earlier" select="translate($results/v[@n = $name], 'OTHER', 'other') = 'other'"/>
  <div class="zqchoice zqother">
    <xsl:choose>
      <xsl:when test="$multi">
        <input type="checkbox" name="{$name}" id="{$idbase}o" value="Other">
          <xsl:call-template name="checked-if"><xsl:with-param name="test" select="$earlier"/></xsl:call-template>
        </input>
      </xsl:when>
      <xsl:otherwise>
        <input type="radio" name="{$name}" id="{$idbase}o" value="Other">
          <xsl:call-template name="checked-if"><xsl:with-param name="test" select="$earlier"/></xsl:call-template>
        </input>
      </xsl:otherwise>
    </xsl:choose>
    <xsl:text> </xsl:text>
    <label for="{$idbase}o"><xsl:value-of select="$otherchoice"/></label>
    <xsl:text> </xsl:text>
    <label for="{$idbase}ot" class="zqsr"><xsl:value-of select="$othername"/></label>
    <xsl:call-template name="other-text">
      <xsl:with-param name="name" select="$name"/>
      <xsl:with-param name="idbase" select="$idbase"/>
    </xsl:call-template>
  </div>
</xsl:template>

<xsl:template name="other-text">
  <xsl:param name="name"/>
  <xsl:param name="idbase"/>
  <input type="text" name="{$name}Other" id="{$idbase}ot" size="30">
    <xsl:if test="number(other_length) &gt; 0">
      <xsl:attribute name="maxlength"><xsl:value-of select="number(other_length)"/></xsl:attribute>
    </xsl:if>
    <xsl:attribute name="value">
      <xsl:call-template name="earlier-or"><xsl:with-param name="field" select="concat($name, 'Other')"/></xsl:call-template>
    </xsl:attribute>
  </input>
</xsl:template>

<xsl:template name="comment">
  <xsl:param name="name"/>
  <xsl:param name="idbase"/>
  <xsl:if test="include_comment = '1'">
    <div class="zqcomment">
      <xsl:choose>
        <xsl:when test="normalize-space($doclang/comments) != ''">
          <label for="{$idbase}c"><xsl:value-of select="$doclang/comments"/></label><br/>
        </xsl:when>
        <!-- A document may leave the caption empty; the box is then named by its question. -->
        <xsl:otherwise>
          <label for="{$idbase}c" class="zqsr"><xsl:call-template name="html"/></label>
        </xsl:otherwise>
      </xsl:choose>
      <textarea name="{$name}Comment" id="{$idbase}c" rows="3" cols="50">
        <xsl:if test="number(comment_length) &gt; 0">
          <xsl:attribute name="maxlength"><xsl:value-of select="number(comment_length)"/></xsl:attribute>
        </xsl:if>
        <xsl:call-template name="earlier-or"><xsl:with-param name="field" select="concat($name, 'Comment')"/></xsl:call-template>
      </textarea>
    </div>
  </xsl:if>
</xsl:template>

<!-- First entry of a select list: no answer. -->
<xsl:template name="no-answer-option">
  <option value=""><xsl:value-of select="$selectonetext"/></option>
</xsl:template>

<!-- Options of the responses of Of; Field's earlier answer is selected. -->
<xsl:template name="response-options">
  <xsl:param name="of" select="."/>
  <xsl:param name="field"/>
  <xsl:variable name="earlier" select="$results/v[@n = $field]"/>
  <xsl:for-each select="$of/response_items/response">
    <option value="{@id}">
      <xsl:if test="$earlier = current()/@id"><xsl:attribute name="selected">selected</xsl:attribute></xsl:if>
      <xsl:call-template name="html"/>
    </option>
  </xsl:for-each>
</xsl:template>

<xsl:template name="pull-down">
  <xsl:param name="name"/>
  <xsl:param name="idbase"/>
  <xsl:param name="number"/>
  <div class="zqtext">
    <label for="{$idbase}">
      <xsl:call-template name="question-text"><xsl:with-param name="number" select="$number"/></xsl:call-template>
    </label>
  </div>
  <select name="{$name}" id="{$idbase}">
    <xsl:call-template name="aria-required"/>
    <xsl:call-template name="no-answer-option"/>
    <xsl:call-template name="response-options"><xsl:with-param name="field" select="$name"/></xsl:call-template>
    <xsl:if test="include_other = '1'">
      <option value="Other">
        <xsl:if test="translate($results/v[@n = $name], 'OTHER', 'other') = 'other'">
          <xsl:attribute name="selected">selected</xsl:attribute>
        </xsl:if>
        <xsl:value-of select="$doclang/other"/>
      </option>
    </xsl:if>
  </select>
  <xsl:if test="include_other = '1'">
    <div class="zqother">
      <label for="{$idbase}ot"><xsl:value-of select="$othername"/></label>
      <xsl:text> </xsl:text>
      <xsl:call-template name="other-text">
        <xsl:with-param name="name" select="$name"/>
        <xsl:with-param name="idbase" select="$idbase"/>
      </xsl:call-template>
    </div>
  </xsl:if>
  <xsl:call-template name="comment">
    <xsl:with-param name="name" select="$name"/>
    <xsl:with-param name="idbase" select="$idbase"/>
  </xsl:call-template>
</xsl:template>

<!-- ===== text, date and number fields ===== -->

<!-- The input of a text, date or number question (or data-block field) and its hint. -->
<xsl:template name="entry-field">
  <xsl:param name="name"/>
  <xsl:param name="idbase"/>
  <xsl:variable name="value">
    <xsl:call-template name="earlier-or"><xsl:with-param name="field" select="$name"/></xsl:call-template>
  </xsl:variable>
  <xsl:variable name="hint">
    <xsl:choose>
      <xsl:when test="@style = 'qsDate'"><xsl:value-of select="$doclang/enter_date"/></xsl:when>
      <xsl:when test="@style = 'qsText' and string(input_mask) != ''">
        <xsl:value-of select="concat($doclang/must_format_as, input_mask)"/>
      </xsl:when>
    </xsl:choose>
  </xsl:variable>
  <xsl:choose>
    <xsl:when test="@style = 'qsText' and not(number(length) &gt; 0)">
      <textarea name="{$name}" id="{$idbase}" rows="4" cols="50">
        <xsl:call-template name="aria-required"/>
        <xsl:value-of select="$value"/>
      </textarea>
    </xsl:when>
    <xsl:otherwise>
      <input type="text" name="{$name}" id="{$idbase}" value="{$value}">
        <xsl:choose>
          <xsl:when test="@style = 'qsDate'">
            <xsl:attribute name="size">10</xsl:attribute>
            <xsl:attribute name="maxlength">10</xsl:attribute>
          </xsl:when>
          <xsl:when test="@style = 'qsNumeric'">
            <xsl:attribute name="size">10</xsl:attribute>
          </xsl:when>
          <xsl:otherwise>
            <xsl:attribute name="maxlength"><xsl:value-of select="number(length)"/></xsl:attribute>
            <xsl:attribute name="size">
              <xsl:choose>
                <xsl:when test="number(length) &gt; 50">50</xsl:when>
                <xsl:otherwise><xsl:value-of select="number(length)"/></xsl:otherwise>
              </xsl:choose>
            </xsl:attribute>
          </xsl:otherwise>
        </xsl:choose>
        <xsl:if test="string($hint) != ''">
          <xsl:attribute name="aria-describedby"><xsl:value-of select="concat($idbase, 'h')"/></xsl:attribute>
        </xsl:if>
        <xsl:call-template name="aria-required"/>
      </input>
    </xsl:otherwise>
  </xsl:choose>
  <xsl:if test="string($hint) != ''">
    <span class="zqhint" id="{$idbase}h"><xsl:value-of select="$hint"/></span>
  </xsl:if>
</xsl:template>

<!-- ===== matrix ===== -->

<!-- Background of a body cell: the second and third colours alternate by column or by row. -->
<xsl:template name="cell-colour">
  <xsl:param name="matrix"/>
  <xsl:param name="column"/>
  <xsl:param name="row"/>
  <xsl:variable name="index">
    <xsl:choose>
      <xsl:when test="$matrix/matrix_color_applies_to = 'catRows'"><xsl:value-of select="$row"/></xsl:when>
      <xsl:otherwise><xsl:value-of select="$column"/></xsl:otherwise>
    </xsl:choose>
  </xsl:variable>
  <xsl:variable name="colour">
    <xsl:choose>
      <xsl:when test="$index mod 2 = 1"><xsl:value-of select="$matrix/column_color2"/></xsl:when>
      <xsl:otherwise><xsl:value-of select="$matrix/column_color3"/></xsl:otherwise>
    </xsl:choose>
  </xsl:variable>
  <xsl:call-template name="background"><xsl:with-param name="colour" select="string($colour)"/></xsl:call-template>
</xsl:template>

<!-- A style attribute for a six-digit colour; anything else is left out. -->
<xsl:template name="background">
  <xsl:param name="colour"/>
  <xsl:if test="string-length($colour) = 6 and translate($colour, '0123456789abcdefABCDEF', '') = ''">
    <xsl:attribute name="style">background-color:#<xsl:value-of select="$colour"/></xsl:attribute>
  </xsl:if>
</xsl:template>

<xsl:template name="matrix">
  <xsl:param name="name"/>
  <xsl:param name="idbase"/>
  <xsl:param name="number"/>
  <xsl:variable name="matrix" select="."/>
  <xsl:variable name="columns" select="response_items/response"/>
  <xsl:variable name="multi" select="matrix_type = 'mtMultipleSelect'"/>
  <xsl:variable name="pulldown" select="not($multi) and layout = 'qlPullDown'"/>
  <fieldset class="zqset">
    <legend><xsl:call-template name="question-text"><xsl:with-param name="number" select="$number"/></xsl:call-template></legend>
    <div class="zqscroll">
    <table class="zqmatrix">
      <xsl:if test="not($pulldown)">
        <tr>
          <td></td>
          <xsl:for-each select="$columns">
            <th scope="col">
              <xsl:call-template name="background">
                <xsl:with-param name="colour" select="string($matrix/column_color1)"/>
              </xsl:call-template>
              <xsl:call-template name="html"/>
            </th>
          </xsl:for-each>
        </tr>
      </xsl:if>
      <xsl:for-each select="question_items/question">
        <xsl:variable name="row" select="."/>
        <xsl:variable name="rownumber" select="position()"/>
        <xsl:variable name="rowfield" select="concat($name, '_', @id)"/>
        <xsl:variable name="rowid" select="concat($idbase, '_', @id)"/>
        <tr>
          <th scope="row" class="zqrow">
            <xsl:choose>
              <xsl:when test="$pulldown"><label for="{$rowid}"><xsl:call-template name="html"/></label></xsl:when>
              <xsl:otherwise><xsl:call-template name="html"/></xsl:otherwise>
            </xsl:choose>
            <xsl:call-template name="required-mark"/>
          </th>
          <xsl:choose>
            <xsl:when test="$pulldown">
              <td>
                <select name="{$rowfield}" id="{$rowid}">
                  <xsl:call-template name="aria-required"/>
                  <xsl:call-template name="no-answer-option"/>
                  <xsl:call-template name="response-options">
                    <xsl:with-param name="of" select="$matrix"/>
                    <xsl:with-param name="field" select="$rowfield"/>
                  </xsl:call-template>
                </select>
              </td>
            </xsl:when>
            <xsl:otherwise>
              <xsl:for-each select="$columns">
                <xsl:variable name="cellid" select="concat($rowid, 'r', @id)"/>
                <td>
                  <xsl:call-template name="cell-colour">
                    <xsl:with-param name="matrix" select="$matrix"/>
                    <xsl:with-param name="column" select="position()"/>
                    <xsl:with-param name="row" select="$rownumber"/>
                  </xsl:call-template>
                  <xsl:choose>
                    <xsl:when test="$multi">
                      <xsl:variable name="cellfield" select="concat($rowfield, '_', @id)"/>
                      <input type="checkbox" name="{$cellfield}" id="{$cellid}" value="Y">
                        <xsl:call-template name="checked-if">
                          <xsl:with-param name="test" select="$results/v[@n = $cellfield] = 'Y'"/>
                        </xsl:call-template>
                      </input>
                    </xsl:when>
                    <xsl:otherwise>
                      <input type="radio" name="{$rowfield}" id="{$cellid}" value="{@id}">
                        <xsl:call-template name="checked-if">
                          <xsl:with-param name="test" select="$results/v[@n = $rowfield] = current()/@id"/>
                        </xsl:call-template>
                      </input>
                    </xsl:otherwise>
                  </xsl:choose>
                  <label for="{$cellid}" class="zqsr">
                    <xsl:call-template name="html"><xsl:with-param name="of" select="$row"/></xsl:call-template>
                    <xsl:text>: </xsl:text>
                    <xsl:call-template name="html"/>
                  </label>
                </td>
              </xsl:for-each>
            </xsl:otherwise>
          </xsl:choose>
        </tr>
      </xsl:for-each>
    </table>
    </div>
    <xsl:call-template name="comment">
      <xsl:with-param name="name" select="$name"/>
      <xsl:with-param name="idbase" select="$idbase"/>
    </xsl:call-template>
  </fieldset>
</xsl:template>

<!-- ===== data block ===== -->

<xsl:template name="data-block">
  <xsl:param name="name"/>
  <xsl:param name="idbase"/>
  <xsl:param name="number"/>
  <fieldset class="zqset">
    <legend><xsl:call-template name="question-text"><xsl:with-param name="number" select="$number"/></xsl:call-template></legend>
    <table class="zqblock" role="presentation">
      <xsl:for-each select="question_items/question[@style = 'qsText' or @style = 'qsDate' or @style = 'qsNumeric']">
        <xsl:variable name="field" select="concat($name, '_', @id)"/>
        <xsl:variable name="fieldid" select="concat($idbase, '_', @id)"/>
        <tr>
          <td>
            <label for="{$fieldid}"><xsl:call-template name="html"/><xsl:call-template name="required-mark"/></label>
          </td>
          <td>
            <xsl:call-template name="entry-field">
              <xsl:with-param name="name" select="$field"/>
              <xsl:with-param name="idbase" select="$fieldid"/>
            </xsl:call-template>
          </td>
        </tr>
      </xsl:for-each>
    </table>
  </fieldset>
</xsl:template>

<!-- ===== rank order ===== -->

<xsl:template name="rank-order">
  <xsl:param name="name"/>
  <xsl:param name="idbase"/>
  <xsl:param name="number"/>
  <fieldset class="zqset">
    <legend><xsl:call-template name="question-text"><xsl:with-param name="number" select="$number"/></xsl:call-template></legend>
    <xsl:call-template name="rank-list">
      <xsl:with-param name="name" select="$name"/>
      <xsl:with-param name="idbase" select="$idbase"/>
      <xsl:with-param name="n" select="0"/>
      <xsl:with-param name="count" select="number(length)"/>
    </xsl:call-template>
  </fieldset>
</xsl:template>

<!-- Rank lists n .. count - 1. -->
<xsl:template name="rank-list">
  <xsl:param name="name"/>
  <xsl:param name="idbase"/>
  <xsl:param name="n"/>
  <xsl:param name="count"/>
  <xsl:if test="$n &lt; $count">
    <xsl:variable name="field" select="concat($name, '_', $n)"/>
    <div class="zqrank">
      <label for="{$idbase}n{$n}"><xsl:value-of select="$n + 1"/>.</label>
      <xsl:text> </xsl:text>
      <select name="{$field}" id="{$idbase}n{$n}">
        <xsl:call-template name="aria-required"/>
        <xsl:call-template name="no-answer-option"/>
        <xsl:call-template name="response-options"><xsl:with-param name="field" select="$field"/></xsl:call-template>
      </select>
    </div>
    <xsl:call-template name="rank-list">
      <xsl:with-param name="name" select="$name"/>
      <xsl:with-param name="idbase" select="$idbase"/>
      <xsl:with-param name="n" select="$n + 1"/>
      <xsl:with-param name="count" select="$count"/>
    </xsl:call-template>
  </xsl:if>
</xsl:template>

<!-- ===== container ===== -->

<xsl:template name="container">
  <xsl:param name="name"/>
  <xsl:param name="anchor"/>
  <xsl:param name="number"/>
  <xsl:variable name="subnumbers" select="not(suppress_subnumbers = '1') and string($number) != ''"/>
  <fieldset class="zqset">
    <legend><xsl:call-template name="question-text"><xsl:with-param name="number" select="$number"/></xsl:call-template></legend>
    <xsl:for-each select="question_items/question">
      <div class="zqsub">
        <xsl:call-template name="question">
          <xsl:with-param name="name" select="concat($name, '_', @id)"/>
          <xsl:with-param name="anchor" select="concat($anchor, '_', @id)"/>
          <xsl:with-param name="number">
            <xsl:if test="$subnumbers and string(@dispid) != ''"><xsl:value-of select="concat($number, '.', @dispid)"/></xsl:if>
          </xsl:with-param>
        </xsl:call-template>
      </div>
    </xsl:for-each>
  </fieldset>
</xsl:template>

<!-- ===== edit links ===== -->

<xsl:template name="edit-links">
  <div class="zqedit">
    <xsl:call-template name="edit-link"><xsl:with-param name="command" select="'Edit'"/><xsl:with-param name="caption" select="'Edit'"/></xsl:call-template>
    <xsl:text> | </xsl:text>
    <xsl:call-template name="edit-link"><xsl:with-param name="command" select="'Delete'"/><xsl:with-param name="caption" select="'Delete'"/></xsl:call-template>
    <xsl:text> | </xsl:text>
    <xsl:call-template name="edit-link"><xsl:with-param name="command" select="'MoveUp'"/><xsl:with-param name="caption" select="'Move up'"/></xsl:call-template>
    <xsl:text> | </xsl:text>
    <xsl:call-template name="edit-link"><xsl:with-param name="command" select="'MoveDown'"/><xsl:with-param name="caption" select="'Move down'"/></xsl:call-template>
    <xsl:text> | </xsl:text>
    <xsl:call-template name="edit-link"><xsl:with-param name="command" select="'Copy'"/><xsl:with-param name="caption" select="'Copy'"/></xsl:call-template>
    <xsl:text> | </xsl:text>
    <xsl:call-template name="edit-link"><xsl:with-param name="command" select="'Paste'"/><xsl:with-param name="caption" select="'Paste'"/></xsl:call-template>
  </div>
</xsl:template>

<!-- Written verbatim (see the head of this file); the id goes through number() so nothing but
     digits (or NaN) can reach the markup. A screen reader lists a page's links out of their
     place, so each link also names its question ("Edit question 3"), not only its command. -->
<xsl:template name="edit-link">
  <xsl:param name="command"/>
  <xsl:param name="caption"/>
  <xsl:text disable-output-escaping="yes">&lt;a href="tavlo-edit:\</xsl:text>
  <xsl:value-of select="$command"/>
  <xsl:text disable-output-escaping="yes">\</xsl:text>
  <xsl:value-of select="number(@id)"/>
  <xsl:text disable-output-escaping="yes">" aria-label="</xsl:text>
  <xsl:value-of select="$caption"/>
  <xsl:text> </xsl:text>
  <xsl:call-template name="edit-subject"/>
  <xsl:text disable-output-escaping="yes">"&gt;</xsl:text>
  <xsl:value-of select="$caption"/>
  <xsl:text disable-output-escaping="yes">&lt;/a&gt;</xsl:text>
</xsl:template>

<!-- What an edit link acts on, in words: the question's number where it has one, else its
     kind. Only the stylesheet's own words and digits: the number goes through number(). -->
<xsl:template name="edit-subject">
  <xsl:choose>
    <xsl:when test="string(number(@dispid)) != 'NaN'">
      <xsl:text>question </xsl:text><xsl:value-of select="number(@dispid)"/>
    </xsl:when>
    <xsl:when test="@style = 'qsPageBreak'">page break</xsl:when>
    <xsl:when test="@style = 'qsHidden'">hidden question</xsl:when>
    <xsl:when test="@style = 'qsHtmlHeader'">heading</xsl:when>
    <xsl:otherwise>unnumbered question</xsl:otherwise>
  </xsl:choose>
</xsl:template>

</xsl:stylesheet>
